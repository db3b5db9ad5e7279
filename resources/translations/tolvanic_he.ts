<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="he">
<context>
    <name>Tolvanic</name>
    <message>
        <source>Settings</source>
        <translation>הגדרות</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>הגדרות…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>יציאה</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>חלון ראשי</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>דפדפן</translation>
    </message>
    <message>
        <source>System</source>
        <translation>מערכת</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>בהיר</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>כהה</translation>
    </message>
    <message>
        <source>Automatically match the current macOS appearance.</source>
        <translation>התאמה אוטומטית למראה הנוכחי של המערכת.</translation>
    </message>
    <message>
        <source>Always use the light interface.</source>
        <translation>תמיד להשתמש בממשק הבהיר.</translation>
    </message>
    <message>
        <source>Always use the dark interface.</source>
        <translation>תמיד להשתמש בממשק הכהה.</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>לפי המערכת</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>שפה</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>שפת הממשק</translation>
    </message>
    <message>
        <source>Choose the language Tolvanic uses across mail, settings, and browser windows. Changes apply immediately.</source>
        <translation>בחרו את השפה ש־Tolvanic משתמש בה בחלונות הדואר, ההגדרות והדפדפן. השינויים חלים מיד.</translation>
    </message>
    <message>
        <source>Tolvanic follows the macOS system language by default. Pick a language above to always use it.</source>
        <translation>כברירת מחדל Tolvanic משתמש בשפת המערכת. בחרו שפה למעלה כדי להשתמש בה תמיד.</translation>
    </message>
    <message>
        <source>Manual SOCKS5</source>
        <translation>‏SOCKS5 ידני</translation>
    </message>
    <message>
        <source>Manual HTTP</source>
        <translation>‏HTTP ידני</translation>
    </message>
    <message>
        <source>Clash Subscription</source>
        <translation>מינוי Clash</translation>
    </message>
    <message>
        <source>Clash File</source>
        <translation>קובץ Clash</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>ידני</translation>
    </message>
    <message>
        <source>Clash</source>
        <translation>Clash</translation>
    </message>
    <message>
        <source>Direct</source>
        <translation>ישיר</translation>
    </message>
    <message>
        <source>All Mailboxes</source>
        <translation>כל תיבות הדואר</translation>
    </message>
    <message>
        <source>All Mailboxes — Unread count: %@</source>
        <translation>כל תיבות הדואר — לא נקראו: %@</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>דואר נכנס</translation>
    </message>
    <message>
        <source>Starred</source>
        <translation>מסומנים בכוכב</translation>
    </message>
    <message>
        <source>Starred</source>
        <comment>state of one message: it is starred</comment>
        <translation>מסומנת בכוכב</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>נשלחו</translation>
    </message>
    <message>
        <source>Sent</source>
        <comment>state of one message: it has been sent</comment>
        <translation>נשלחה</translation>
    </message>
    <message>
        <source>Drafts</source>
        <translation>טיוטות</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>ארכיון</translation>
    </message>
    <message>
        <source>Archive</source>
        <comment>move the message to the archive</comment>
        <translation>העברה לארכיון</translation>
    </message>
    <message>
        <source>All Mail</source>
        <translation>כל הדואר</translation>
    </message>
    <message>
        <source>Junk</source>
        <translation>דואר זבל</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>אשפה</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>חשבון</translation>
    </message>
    <message>
        <source>Loading catalog…</source>
        <translation>טוען את רשימת התיקיות…</translation>
    </message>
    <message>
        <source>Catalog unavailable (%@)</source>
        <translation>רשימת התיקיות אינה זמינה (%@)</translation>
    </message>
    <message>
        <source>Refresh failed — showing cached catalog</source>
        <translation>הרענון נכשל — מוצגת רשימת תיקיות שמורה</translation>
    </message>
    <message>
        <source>Cached catalog is stale</source>
        <translation>רשימת התיקיות השמורה אינה עדכנית</translation>
    </message>
    <message>
        <source>Personal namespace inferred (namespace query failed: %@)</source>
        <translation>מרחב שמות אישי הוסק (שאילתת מרחב השמות נכשלה: %@)</translation>
    </message>
    <message>
        <source>Roles resolved by name (special-use enhancement failed: %@)</source>
        <translation>התפקידים זוהו לפי שם (שיפור special-use נכשל: %@)</translation>
    </message>
    <message>
        <source>Counts unavailable for %@ (%@)</source>
        <translation>המונים של %@ אינם זמינים (%@)</translation>
    </message>
    <message>
        <source>INBOX missing from server listing; assumed present</source>
        <translation>‏INBOX חסר ברשימת השרת; מניחים שהוא קיים</translation>
    </message>
    <message>
        <source>Direct connection</source>
        <translation>חיבור ישיר</translation>
    </message>
    <message>
        <source>Count unavailable</source>
        <translation>הספירה אינה זמינה</translation>
    </message>
    <message>
        <source>%@ — %@</source>
        <translation>%@ — %@</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>לא מקוון</translation>
    </message>
    <message>
        <source>authentication required</source>
        <translation>נדרש אימות</translation>
    </message>
    <message>
        <source>proxy unavailable</source>
        <translation>השרת המתווך אינו זמין</translation>
    </message>
    <message>
        <source>mailbox unavailable</source>
        <translation>התיבה אינה זמינה</translation>
    </message>
    <message>
        <source>unsupported</source>
        <translation>לא נתמך</translation>
    </message>
    <message>
        <source>storage failure</source>
        <translation>כשל באחסון</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>בוטל</translation>
    </message>
    <message>
        <source>account is being deleted</source>
        <translation>החשבון נמחק כעת</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>שגיאה לא ידועה</translation>
    </message>
    <message>
        <source>Account %@</source>
        <translation>חשבון %@</translation>
    </message>
    <message>
        <source>New message</source>
        <translation>הודעה חדשה</translation>
    </message>
    <message>
        <source>New Message</source>
        <translation>הודעה חדשה</translation>
    </message>
    <message>
        <source>Mailboxes</source>
        <translation>תיבות דואר</translation>
    </message>
    <message>
        <source>Add an account to see its mailboxes.</source>
        <translation>הוסיפו חשבון כדי לראות את תיבות הדואר שלו.</translation>
    </message>
    <message>
        <source>Shows messages for this mailbox role</source>
        <translation>מציג את ההודעות של תפקיד תיבה זה</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>תיקיות</translation>
    </message>
    <message>
        <source>Custom Folders</source>
        <translation>תיקיות מותאמות</translation>
    </message>
    <message>
        <source>Public IP</source>
        <translation>‏IP ציבורי</translation>
    </message>
    <message>
        <source>Detecting…</source>
        <translation>מזהה…</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>לא זמין</translation>
    </message>
    <message>
        <source>%@ — folder header (not selectable)</source>
        <translation>‏%@ — כותרת תיקייה (לא ניתנת לבחירה)</translation>
    </message>
    <message>
        <source>Folder header, collapsed</source>
        <translation>כותרת תיקייה, מכווצת</translation>
    </message>
    <message>
        <source>Folder header, expanded</source>
        <translation>כותרת תיקייה, מורחבת</translation>
    </message>
    <message>
        <source>Folder header, not selectable</source>
        <translation>כותרת תיקייה, לא ניתנת לבחירה</translation>
    </message>
    <message>
        <source>Group header only; messages cannot be synced from here</source>
        <translation>כותרת קבוצה בלבד; לא ניתן לסנכרן הודעות מכאן</translation>
    </message>
    <message>
        <source>Unread badge shown</source>
        <translation>מוצג מונה שלא נקראו</translation>
    </message>
    <message>
        <source>No unread count</source>
        <translation>אין ספירת הודעות שלא נקראו</translation>
    </message>
    <message>
        <source>Selects this mailbox</source>
        <translation>בוחר תיבה זו</translation>
    </message>
    <message>
        <source>Mail Accounts</source>
        <translation>חשבונות דואר</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>הוספת חשבון</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>הוספת חשבון…</translation>
    </message>
    <message>
        <source>No accounts yet</source>
        <translation>אין עדיין חשבונות</translation>
    </message>
    <message>
        <source>Add an account to get started.</source>
        <translation>כדי להתחיל, יש להוסיף חשבון.</translation>
    </message>
    <message>
        <source>Collapse Account Pane</source>
        <translation>כיווץ חלונית החשבונות</translation>
    </message>
    <message>
        <source>Expand Account Pane</source>
        <translation>הרחבת חלונית החשבונות</translation>
    </message>
    <message>
        <source>The window is too narrow to expand the account pane.</source>
        <translation>החלון צר מדי להרחבת חלונית החשבונות.</translation>
    </message>
    <message>
        <source>Rename Alias…</source>
        <translation>שינוי כינוי…</translation>
    </message>
    <message>
        <source>Rename Alias</source>
        <translation>שינוי כינוי</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>כינוי</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>ביטול</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>שמירה</translation>
    </message>
    <message>
        <source>Aliases are stored only on this Mac. Leave blank to use %@.</source>
        <translation>כינויים נשמרים רק במחשב הזה. השאירו ריק כדי להשתמש ב־%@.</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>מרענן…</translation>
    </message>
    <message>
        <source>Sync failed</source>
        <translation>הסנכרון נכשל</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>מעודכן</translation>
    </message>
    <message>
        <source>Not synced yet</source>
        <translation>טרם סונכרן</translation>
    </message>
    <message>
        <source>Offline — cached</source>
        <translation>לא מקוון — מהמטמון</translation>
    </message>
    <message>
        <source>No unread messages</source>
        <translation>אין הודעות שלא נקראו</translation>
    </message>
    <message>
        <source>Unread count: %lld</source>
        <translation>לא נקראו: %lld</translation>
    </message>
    <message>
        <source>Unread count unavailable</source>
        <translation>מספר ההודעות שלא נקראו אינו זמין</translation>
    </message>
    <message>
        <source>Shows mailboxes from all accounts</source>
        <translation>מציג תיבות דואר מכל החשבונות</translation>
    </message>
    <message>
        <source>Currently selected</source>
        <translation>נבחר כעת</translation>
    </message>
    <message>
        <source>Selects this account</source>
        <translation>בוחר חשבון זה</translation>
    </message>
    <message>
        <source>同步中…</source>
        <translation>מסנכרן…</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>מסנכרן…</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>מוכן</translation>
    </message>
    <message>
        <source>No accounts</source>
        <translation>אין חשבונות</translation>
    </message>
    <message>
        <source>Just synced</source>
        <translation>סונכרן זה עתה</translation>
    </message>
    <message>
        <source>Offline · cached mail</source>
        <translation>לא מקוון · דואר שמור</translation>
    </message>
    <message>
        <source>Partially synced</source>
        <translation>סונכרן חלקית</translation>
    </message>
    <message>
        <source>Refresh current mailbox</source>
        <translation>רענון תיבת הדואר הנוכחית</translation>
    </message>
    <message>
        <source>No messages</source>
        <translation>אין הודעות</translation>
    </message>
    <message>
        <source>Select a message</source>
        <translation>בחרו הודעה</translation>
    </message>
    <message>
        <source>%@ — Browser</source>
        <translation>‏%@ — דפדפן</translation>
    </message>
    <message>
        <source>Add an account to see its messages.</source>
        <translation>הוסיפו חשבון כדי לראות את ההודעות שלו.</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>כתובת</translation>
    </message>
    <message>
        <source>All</source>
        <translation>הכול</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>אחורה</translation>
    </message>
    <message>
        <source>Browser session closed</source>
        <translation>הפעלת הדפדפן נסגרה</translation>
    </message>
    <message>
        <source>Click a link in the mail workspace to reopen.</source>
        <translation>לחצו על קישור באזור הדואר כדי לפתוח שוב.</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>סינון</translation>
    </message>
    <message>
        <source>Filter messages</source>
        <translation>סינון הודעות</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>העברה</translation>
    </message>
    <message>
        <source>Forward</source>
        <comment>go to the next web page</comment>
        <translation>קדימה</translation>
    </message>
    <message>
        <source>Has Attachments</source>
        <translation>עם קבצים מצורפים</translation>
    </message>
    <message>
        <source>Local cache</source>
        <translation>מטמון מקומי</translation>
    </message>
    <message>
        <source>Newest First</source>
        <translation>החדשות קודם</translation>
    </message>
    <message>
        <source>No sync status</source>
        <translation>אין מצב סנכרון</translation>
    </message>
    <message>
        <source>Oldest First</source>
        <translation>הישנות קודם</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>רענון</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>טעינה מחדש</translation>
    </message>
    <message>
        <source>Retry happens automatically on the next link click.</source>
        <translation>ניסיון חוזר יתבצע אוטומטית בלחיצה הבאה על קישור.</translation>
    </message>
    <message>
        <source>Search local cache</source>
        <translation>חיפוש במטמון המקומי</translation>
    </message>
    <message>
        <source>Search mail</source>
        <translation>חיפוש בדואר</translation>
    </message>
    <message>
        <source>Sort messages</source>
        <translation>מיון הודעות</translation>
    </message>
    <message>
        <source>Sort: %@</source>
        <translation>מיון: %@</translation>
    </message>
    <message>
        <source>Tolvanic</source>
        <translation>Tolvanic</translation>
    </message>
    <message>
        <source>Unread</source>
        <translation>לא נקראו</translation>
    </message>
    <message>
        <source>Unread</source>
        <comment>state of one message: it has not been read</comment>
        <translation>לא נקראה</translation>
    </message>
    <message>
        <source>原始邮件的账号已被删除或不可用，无法回复或转发。</source>
        <translation>החשבון של ההודעה המקורית נמחק או אינו זמין, ולכן אי אפשר להשיב עליה או להעביר אותה.</translation>
    </message>
    <message>
        <source>所选发件账号已被删除或不可用。</source>
        <translation>חשבון השליחה שנבחר נמחק או אינו זמין.</translation>
    </message>
    <message>
        <source>原始邮件账号已删除，无法执行此操作</source>
        <translation>החשבון של ההודעה המקורית נמחק; הפעולה אינה זמינה</translation>
    </message>
    <message>
        <source>邮件操作正在进行</source>
        <translation>פעולת דואר מתבצעת</translation>
    </message>
    <message>
        <source>准备账号隔离会话</source>
        <translation>מכין את ההפעלה המבודדת של החשבון</translation>
    </message>
    <message>
        <source>加载固定指纹配置</source>
        <translation>טוען את פרופיל טביעת האצבע הקבוע</translation>
    </message>
    <message>
        <source>启动浏览器与网络环境</source>
        <translation>מפעיל את הדפדפן ואת סביבת הרשת</translation>
    </message>
    <message>
        <source>生成首个页面画面</source>
        <translation>מצייר את הדף הראשון</translation>
    </message>
    <message>
        <source>正在准备隔离浏览器…</source>
        <translation>מכין את הדפדפן המבודד…</translation>
    </message>
    <message>
        <source>正在读取会话配置</source>
        <translation>קורא את תצורת ההפעלה</translation>
    </message>
    <message>
        <source>正在加载账号指纹…</source>
        <translation>טוען את טביעת האצבע של החשבון…</translation>
    </message>
    <message>
        <source>会话配置已就绪</source>
        <translation>תצורת ההפעלה מוכנה</translation>
    </message>
    <message>
        <source>正在启动指纹浏览器…</source>
        <translation>מפעיל את דפדפן טביעת האצבע…</translation>
    </message>
    <message>
        <source>指纹配置已就绪</source>
        <translation>פרופיל טביעת האצבע מוכן</translation>
    </message>
    <message>
        <source>浏览器已启动，正在准备画面…</source>
        <translation>הדפדפן הופעל, מכין את הדף…</translation>
    </message>
    <message>
        <source>浏览器环境已就绪</source>
        <translation>סביבת הדפדפן מוכנה</translation>
    </message>
    <message>
        <source>正在定位 Python 运行环境…</source>
        <translation>מאתר את סביבת Python…</translation>
    </message>
    <message>
        <source>正在安装托管的 Python…</source>
        <translation>מתקין את Python המנוהל…</translation>
    </message>
    <message>
        <source>正在创建虚拟环境…</source>
        <translation>יוצר את הסביבה הווירטואלית…</translation>
    </message>
    <message>
        <source>正在安装 Camoufox 组件…</source>
        <translation>מתקין את רכיבי הדפדפן…</translation>
    </message>
    <message>
        <source>正在下载指纹浏览器（约 300–400MB）…</source>
        <translation>מכין את הדפדפן מ־Chromium של המערכת…</translation>
    </message>
    <message>
        <source>正在完成安装…</source>
        <translation>מסיים את ההתקנה…</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>הושלם</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>בתהליך</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>ממתין</translation>
    </message>
    <message>
        <source>首次画面出现前通常需要几秒，请稍候。</source>
        <translation>הדף הראשון מופיע בדרך כלל תוך כמה שניות. נא להמתין.</translation>
    </message>
    <message>
        <source>已完成 %lld/%lld 项</source>
        <translation>‏%lld מתוך %lld שלבים הושלמו</translation>
    </message>
    <message>
        <source>浏览器启动进度</source>
        <translation>התקדמות הפעלת הדפדפן</translation>
    </message>
    <message>
        <source>已完成 %lld 项，%@</source>
        <translation>‏%lld שלבים הושלמו, %@</translation>
    </message>
    <message>
        <source>首次使用需一次性下载浏览器组件（约 300–400MB）。安装只进行一次，之后直接打开。</source>
        <translation>הדפדפן מוכן פעם אחת, בשימוש הראשון, מ־Chromium של המערכת; דבר אינו מורד. לאחר מכן הוא נפתח מיד.</translation>
    </message>
    <message>
        <source>Checking the browser components that came with Tolvanic…</source>
        <translation>בודקים את רכיבי הדפדפן שהגיעו עם Tolvanic…</translation>
    </message>
    <message>
        <source>Unpacking the browser components on this computer; nothing is downloaded…</source>
        <translation>פורסים את רכיבי הדפדפן במחשב הזה; דבר אינו מורד…</translation>
    </message>
    <message>
        <source>The browser components are ready.</source>
        <translation>רכיבי הדפדפן מוכנים.</translation>
    </message>
    <message>
        <source>Body</source>
        <translation>גוף ההודעה</translation>
    </message>
    <message>
        <source>Choose an account…</source>
        <translation>בחרו חשבון…</translation>
    </message>
    <message>
        <source>From</source>
        <translation>מאת</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>שלח</translation>
    </message>
    <message>
        <source>Sending…</source>
        <translation>שולח…</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>נושא</translation>
    </message>
    <message>
        <source>To</source>
        <translation>אל</translation>
    </message>
    <message>
        <source>name@example.com</source>
        <translation>name@example.com</translation>
    </message>
    <message>
        <source>Reset Browser Identity</source>
        <translation>איפוס זהות הדפדפן</translation>
    </message>
    <message>
        <source>删除 %@ 的浏览器本地数据（Cookie/登录态）与指纹预设。该账号的邮件数据不受影响。</source>
        <translation>מוחק את נתוני הדפדפן המקומיים של %@ (עוגיות והתחברויות) ואת הגדרת טביעת האצבע. הדואר של החשבון לא מושפע.</translation>
    </message>
    <message>
        <source>Reset “%@”</source>
        <translation>איפוס “%@”</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>מצב</translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation>לא מותקן</translation>
    </message>
    <message>
        <source>组件将在首次点击邮件链接时自动下载安装。</source>
        <translation>הדפדפן של Tolvanic הוא Chromium של המערכת, ודבר אינו מורד; סביבת הדפדפן מוכנה בפעם הראשונה שנפתח קישור מהודעת דואר.</translation>
    </message>
    <message>
        <source>Python</source>
        <translation>Python</translation>
    </message>
    <message>
        <source>Camoufox source</source>
        <translation>מקור Camoufox</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>הותקן</translation>
    </message>
    <message>
        <source>Reinstall Components</source>
        <translation>התקנה מחדש של הרכיבים</translation>
    </message>
    <message>
        <source>Reinstalling…</source>
        <translation>מתקין מחדש…</translation>
    </message>
    <message>
        <source>Browser Identities</source>
        <translation>זהויות דפדפן</translation>
    </message>
    <message>
        <source>每个账号的浏览器身份（Cookie、登录态、指纹）独立保存。重置后下次打开链接将生成全新身份。</source>
        <translation>לכל חשבון זהות דפדפן משלו (עוגיות, התחברויות, טביעת אצבע). אחרי איפוס, הקישור הבא שייפתח ייצור זהות חדשה לגמרי.</translation>
    </message>
    <message>
        <source>Reset…</source>
        <translation>איפוס…</translation>
    </message>
    <message>
        <source>No email accounts.</source>
        <translation>אין חשבונות דואר.</translation>
    </message>
    <message>
        <source>Browser Runtime</source>
        <translation>סביבת הדפדפן</translation>
    </message>
    <message>
        <source>Type: %@</source>
        <translation>סוג: %@</translation>
    </message>
    <message>
        <source>Managed by subscription. Edit the subscription URL to change nodes.</source>
        <translation>מנוהל על ידי המינוי. ערכו את כתובת המינוי כדי לשנות צמתים.</translation>
    </message>
    <message>
        <source>Imported Clash Profile</source>
        <translation>פרופיל Clash מיובא</translation>
    </message>
    <message>
        <source>Delete “%@”? This cannot be undone.</source>
        <translation>למחוק את “%@”? לא ניתן לבטל פעולה זו.</translation>
    </message>
    <message>
        <source>Affected account count: %lld. Mail syncing will stop for every account listed below until it is rebound:</source>
        <translation>מספר החשבונות המושפעים: %lld. סנכרון הדואר ייעצר בכל חשבון שמופיע למטה עד שיקושר מחדש:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>הוספה</translation>
    </message>
    <message>
        <source>Add Clash Subscription</source>
        <translation>הוספת מינוי Clash</translation>
    </message>
    <message>
        <source>Import Clash YAML File…</source>
        <translation>ייבוא קובץ Clash YAML…</translation>
    </message>
    <message>
        <source>Add Manual SOCKS Node</source>
        <translation>הוספת צומת SOCKS ידני</translation>
    </message>
    <message>
        <source>Add Email Account</source>
        <translation>הוספת חשבון דואר</translation>
    </message>
    <message>
        <source>Switch subscription's active node now</source>
        <translation>החלפת הצומת הפעיל של המינוי עכשיו</translation>
    </message>
    <message>
        <source>Node Rotation Settings</source>
        <translation>הגדרות החלפת צמתים</translation>
    </message>
    <message>
        <source>Select an item from the sidebar</source>
        <translation>בחרו פריט בסרגל הצד</translation>
    </message>
    <message>
        <source>Delete Proxy Profile</source>
        <translation>מחיקת פרופיל פרוקסי</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>מחיקה</translation>
    </message>
    <message>
        <source>Proxy Profile Error</source>
        <translation>שגיאה בפרופיל הפרוקסי</translation>
    </message>
    <message>
        <source>Delete Account…</source>
        <translation>מחיקת חשבון…</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>מחיקת חשבון</translation>
    </message>
    <message>
        <source>Delete the account “%@”? Its cached mail and saved password are removed from this computer. The mailbox on the server is not changed.</source>
        <translation>למחוק את החשבון “%@”? הדואר השמור במטמון והסיסמה השמורה שלו יוסרו ממחשב זה. תיבת הדואר בשרת לא תשתנה.</translation>
    </message>
    <message>
        <source>The account could not be deleted (%@). Please try again.</source>
        <translation>לא ניתן היה למחוק את החשבון (%@). נא לנסות שוב.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>אישור</translation>
    </message>
    <message>
        <source>Reload File</source>
        <translation>טעינה מחדש של הקובץ</translation>
    </message>
    <message>
        <source>Refresh Nodes</source>
        <translation>רענון צמתים</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>מחיקה…</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>מראה</translation>
    </message>
    <message>
        <source>Choose how Tolvanic looks across mail, settings, and browser windows.</source>
        <translation>בחרו איך Tolvanic נראה בחלונות הדואר, ההגדרות והדפדפן.</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>ערכת נושא</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>אבחון</translation>
    </message>
    <message>
        <source>Refresh diagnostics</source>
        <translation>רענון האבחון</translation>
    </message>
    <message>
        <source>Loading diagnostics…</source>
        <translation>טוען אבחון…</translation>
    </message>
    <message>
        <source>No accounts configured.</source>
        <translation>לא הוגדרו חשבונות.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>כללי</translation>
    </message>
    <message>
        <source>Proxy Profiles</source>
        <translation>פרופילי פרוקסי</translation>
    </message>
    <message>
        <source>Clash Profiles</source>
        <translation>פרופילי Clash</translation>
    </message>
    <message>
        <source>Manual SOCKS Nodes</source>
        <translation>צמתי SOCKS ידניים</translation>
    </message>
    <message>
        <source>Email Accounts</source>
        <translation>חשבונות דואר</translation>
    </message>
    <message>
        <source>SOCKS5 Node</source>
        <translation>צומת SOCKS5</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>שם</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>שרת</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>פורט</translation>
    </message>
    <message>
        <source>Username (optional)</source>
        <translation>שם משתמש (רשות)</translation>
    </message>
    <message>
        <source>Password (optional)</source>
        <translation>סיסמה (רשות)</translation>
    </message>
    <message>
        <source>Clash Profile</source>
        <translation>פרופיל Clash</translation>
    </message>
    <message>
        <source>Configuration File</source>
        <translation>קובץ תצורה</translation>
    </message>
    <message>
        <source>Tolvanic keeps an app-managed copy of the imported YAML file.</source>
        <translation>‏Tolvanic שומר עותק מנוהל של קובץ ה־YAML המיובא.</translation>
    </message>
    <message>
        <source>Subscription URL</source>
        <translation>כתובת המינוי</translation>
    </message>
    <message>
        <source>Last Updated</source>
        <translation>עודכן לאחרונה</translation>
    </message>
    <message>
        <source>Node configuration is refreshed automatically after 24 hours.</source>
        <translation>תצורת הצמתים מתרעננת אוטומטית אחרי 24 שעות.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>אף פעם</translation>
    </message>
    <message>
        <source>Node count: %lld</source>
        <translation>מספר צמתים: %lld</translation>
    </message>
    <message>
        <source>No nodes found in this file.</source>
        <translation>לא נמצאו צמתים בקובץ זה.</translation>
    </message>
    <message>
        <source>No nodes. Click Refresh to download.</source>
        <translation>אין צמתים. לחצו על רענון כדי להוריד.</translation>
    </message>
    <message>
        <source>Test latency</source>
        <translation>בדיקת השהיה</translation>
    </message>
    <message>
        <source>%@ port must be between 1 and 65535.</source>
        <translation>פורט %@ חייב להיות בין 1 ל-65535.</translation>
    </message>
    <message>
        <source>%@ — %@ · %@ · %@</source>
        <translation>%@ — %@ · %@ · %@</translation>
    </message>
    <message>
        <source>%@, %@</source>
        <translation>%@, %@</translation>
    </message>
    <message>
        <source>%@: %@</source>
        <translation>%@: %@</translation>
    </message>
    <message>
        <source>(No Subject)</source>
        <translation>(ללא נושא)</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>(לא ידוע)</translation>
    </message>
    <message>
        <source>AOL Mail</source>
        <translation>AOL Mail</translation>
    </message>
    <message>
        <source>Duplicate Email Address</source>
        <translation>כתובת דוא״ל כפולה</translation>
    </message>
    <message>
        <source>Account is being deleted</source>
        <translation>החשבון נמחק כעת</translation>
    </message>
    <message>
        <source>Account saved, but the embedded browser could not switch to the current connection: %@</source>
        <translation>החשבון נשמר, אך הדפדפן המובנה לא הצליח לעבור לחיבור הנוכחי: %@</translation>
    </message>
    <message>
        <source>Accounts are permanently bound to their node. While rotation is on, the profile has one active node: only accounts bound to it send and receive mail, and rotation moves it between the nodes accounts are bound to. With rotation off, every account connects through its own node.</source>
        <translation>חשבונות קשורים דרך קבע לצומת שלהם. כל עוד ההחלפה פועלת, לפרופיל יש צומת פעיל אחד: רק חשבונות הקשורים אליו שולחים ומקבלים דואר, וההחלפה מעבירה אותו בין הצמתים שחשבונות קשורים אליהם. כשההחלפה כבויה, כל חשבון מתחבר דרך הצומת שלו.</translation>
    </message>
    <message>
        <source>Active node</source>
        <translation>צומת פעיל</translation>
    </message>
    <message>
        <source>Active node: %@</source>
        <translation>צומת פעיל: %@</translation>
    </message>
    <message>
        <source>Add a Clash subscription or YAML profile in Proxy Profiles first.</source>
        <translation>יש להוסיף תחילה מינוי Clash או פרופיל YAML בפרופילי הפרוקסי.</translation>
    </message>
    <message>
        <source>Add a manual node in Proxy Profiles first.</source>
        <translation>יש להוסיף תחילה צומת ידני בפרופילי הפרוקסי.</translation>
    </message>
    <message>
        <source>An account already uses this email address. Open the existing account to edit it, or cancel and choose a different address.</source>
        <translation>חשבון כבר משתמש בכתובת דוא״ל זו. פתחו את החשבון הקיים כדי לערוך אותו, או בטלו ובחרו כתובת אחרת.</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>כל צומת</translation>
    </message>
    <message>
        <source>App Password</source>
        <translation>סיסמת אפליקציה</translation>
    </message>
    <message>
        <source>App Password is required.</source>
        <translation>נדרשת סיסמת אפליקציה.</translation>
    </message>
    <message>
        <source>App password help</source>
        <translation>עזרה בנושא סיסמת אפליקציה</translation>
    </message>
    <message>
        <source>App password imported. Save Account will verify Gmail IMAP and SMTP access.</source>
        <translation>סיסמת האפליקציה יובאה. „שמירת החשבון” תאמת את הגישה ל-IMAP ול-SMTP של Gmail.</translation>
    </message>
    <message>
        <source>App passwords require 2-Step Verification. Some organization accounts and accounts with Advanced Protection cannot create them. Changing your Google password revokes existing app passwords.</source>
        <translation>סיסמאות אפליקציה דורשות אימות דו-שלבי. חלק מחשבונות הארגון וחשבונות עם הגנה מתקדמת אינם יכולים ליצור אותן. שינוי סיסמת Google מבטל את סיסמאות האפליקציה הקיימות.</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>קבצים מצורפים</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>אימות</translation>
    </message>
    <message>
        <source>Body load failed</source>
        <translation>טעינת התוכן נכשלה</translation>
    </message>
    <message>
        <source>Body unavailable offline</source>
        <translation>התוכן אינו זמין במצב לא מקוון</translation>
    </message>
    <message>
        <source>Bound node</source>
        <translation>צומת משויך</translation>
    </message>
    <message>
        <source>China Mobile 139 Mail</source>
        <translation>China Mobile 139 Mail</translation>
    </message>
    <message>
        <source>China Telecom 189 Mail</source>
        <translation>China Telecom 189 Mail</translation>
    </message>
    <message>
        <source>Clash Node</source>
        <translation>צומת Clash</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>סגירת כרטיסייה</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>חיבור</translation>
    </message>
    <message>
        <source>Server Settings</source>
        <translation>הגדרות שרת</translation>
    </message>
    <message>
        <source>Conversation, message count: %lld</source>
        <translation>שיחה, מספר הודעות: %lld</translation>
    </message>
    <message>
        <source>Could not open the account browser: %@</source>
        <translation>לא ניתן לפתוח את דפדפן החשבון: %@</translation>
    </message>
    <message>
        <source>Custom / Other</source>
        <translation>מותאם אישית / אחר</translation>
    </message>
    <message>
        <source>Detected %@. Server settings were filled in automatically.</source>
        <translation>זוהה %@. הגדרות השרת מולאו אוטומטית.</translation>
    </message>
    <message>
        <source>Direct · real IP</source>
        <translation>ישיר · IP אמיתי</translation>
    </message>
    <message>
        <source>Earlier</source>
        <translation>מוקדם יותר</translation>
    </message>
    <message>
        <source>Edit Existing Account</source>
        <translation>עריכת החשבון הקיים</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>דוא״ל</translation>
    </message>
    <message>
        <source>Email Address</source>
        <translation>כתובת דוא״ל</translation>
    </message>
    <message>
        <source>Email Provider</source>
        <translation>ספק דוא״ל</translation>
    </message>
    <message>
        <source>Enable scheduled rotation</source>
        <translation>הפעלת החלפה מתוזמנת</translation>
    </message>
    <message>
        <source>Enter a valid interval in minutes.</source>
        <translation>הזינו מרווח תקין בדקות.</translation>
    </message>
    <message>
        <source>Enter code %@ in the Microsoft page, then return here.</source>
        <translation>הזינו את הקוד %@ בדף של Microsoft, ואז חזרו לכאן.</translation>
    </message>
    <message>
        <source>Failed to reload configuration file: %@</source>
        <translation>טעינה מחדש של קובץ התצורה נכשלה: %@</translation>
    </message>
    <message>
        <source>Failed: %@</source>
        <translation>נכשל: %@</translation>
    </message>
    <message>
        <source>the mail server could not be reached</source>
        <translation>לא ניתן היה להגיע לשרת הדואר</translation>
    </message>
    <message>
        <source>the connection to the mail server broke off</source>
        <translation>החיבור לשרת הדואר נקטע</translation>
    </message>
    <message>
        <source>a recipient's address is not valid</source>
        <translation>כתובת של אחד הנמענים אינה תקינה</translation>
    </message>
    <message>
        <source>no secure connection to the mail server</source>
        <translation>אין חיבור מאובטח לשרת הדואר</translation>
    </message>
    <message>
        <source>the message is larger than the mail server accepts</source>
        <translation>ההודעה גדולה ממה ששרת הדואר מקבל</translation>
    </message>
    <message>
        <source>the message could not be prepared for sending</source>
        <translation>לא ניתן היה להכין את ההודעה לשליחה</translation>
    </message>
    <message>
        <source>the mail server asked to try later (%@)</source>
        <translation>שרת הדואר ביקש לנסות מאוחר יותר (%@)</translation>
    </message>
    <message>
        <source>the mail server refused the message (%@)</source>
        <translation>שרת הדואר דחה את ההודעה (%@)</translation>
    </message>
    <message>
        <source>the account was being saved</source>
        <translation>החשבון היה בשמירה</translation>
    </message>
    <message>
        <source>the account or its proxy profile is gone</source>
        <translation>החשבון או פרופיל השרת המתווך שלו אינם קיימים עוד</translation>
    </message>
    <message>
        <source>the account's proxy node is not the active one</source>
        <translation>צומת השרת המתווך של החשבון אינו הצומת הפעיל</translation>
    </message>
    <message>
        <source>the account has no route to its servers</source>
        <translation>לחשבון אין נתיב לשרתים שלו</translation>
    </message>
    <message>
        <source>Microsoft sign-in needs renewing — sign in again in the account's settings</source>
        <translation>יש לחדש את הכניסה ל-Microsoft — יש להיכנס שוב בהגדרות החשבון</translation>
    </message>
    <message>
        <source>the queued message can no longer be read</source>
        <translation>לא ניתן עוד לקרוא את ההודעה שבתור</translation>
    </message>
    <message>
        <source>the connection ended as the server was taking the message — it may have been sent</source>
        <translation>החיבור נותק בזמן שהשרת קיבל את ההודעה — ייתכן שהיא נשלחה</translation>
    </message>
    <message>
        <source>sending was cut short when the program quit — it may have been sent</source>
        <translation>השליחה נקטעה כשהתוכנה נסגרה — ייתכן שההודעה נשלחה</translation>
    </message>
    <message>
        <source>Waiting for node “%@” to become active</source>
        <translation>ממתין שהצומת „%@” יהפוך לפעיל</translation>
    </message>
    <message>
        <source>Waiting for the account's proxy node to become active</source>
        <translation>ממתין שצומת השרת המתווך של החשבון יהפוך לפעיל</translation>
    </message>
    <message>
        <source>Waiting: sign-in refused — check the password in the account's settings</source>
        <translation>ממתין: הכניסה נדחתה — בדקו את הסיסמה בהגדרות החשבון</translation>
    </message>
    <message>
        <source>Waiting for proxy “%@”</source>
        <translation>ממתין לשרת המתווך „%@”</translation>
    </message>
    <message>
        <source>Waiting to try again: %@</source>
        <translation>ממתין לניסיון נוסף: %@</translation>
    </message>
    <message>
        <source>%1$@ — next try at %2$@</source>
        <translation>‏%1$@ — הניסיון הבא ב-%2$@</translation>
    </message>
    <message>
        <source>Fastmail</source>
        <translation>Fastmail</translation>
    </message>
    <message>
        <source>Fetching this body is not supported yet.</source>
        <translation>הבאת תוכן זה עדיין אינה נתמכת.</translation>
    </message>
    <message>
        <source>Filter: Has Attachments</source>
        <translation>סינון: עם קבצים מצורפים</translation>
    </message>
    <message>
        <source>Filter: Starred</source>
        <translation>סינון: מסומנים בכוכב</translation>
    </message>
    <message>
        <source>Filter: Unread</source>
        <translation>סינון: לא נקראו</translation>
    </message>
    <message>
        <source>GMX.com</source>
        <translation>GMX.com</translation>
    </message>
    <message>
        <source>GMX.net / GMX.de</source>
        <translation>GMX.net / GMX.de</translation>
    </message>
    <message>
        <source>Gmail</source>
        <translation>Gmail</translation>
    </message>
    <message>
        <source>Gmail rejected the login. Generate a Google app password in the account browser. Regular Google passwords do not work. If you changed your Google password, generate a new app password. Organization accounts may also require administrator approval for IMAP.</source>
        <translation>‏Gmail דחה את ההתחברות. צרו סיסמת אפליקציה של Google בדפדפן החשבון. סיסמאות Google רגילות אינן עובדות. אם שיניתם את סיסמת Google, צרו סיסמת אפליקציה חדשה. בחשבונות ארגון ייתכן שנדרש גם אישור מנהל ל-IMAP.</translation>
    </message>
    <message>
        <source>Gmail requires a Google app password here. Set it up in this account's fingerprint browser using the selected connection.</source>
        <translation>‏Gmail דורש כאן סיסמת אפליקציה של Google. הגדירו אותה בדפדפן טביעת האצבע של החשבון דרך החיבור שנבחר.</translation>
    </message>
    <message>
        <source>Google security settings</source>
        <translation>הגדרות האבטחה של Google</translation>
    </message>
    <message>
        <source>Has attachments</source>
        <translation>עם קבצים מצורפים</translation>
    </message>
    <message>
        <source>How to generate an Application-Specific Password</source>
        <translation>איך יוצרים סיסמה ייעודית לאפליקציה</translation>
    </message>
    <message>
        <source>IMAP Host</source>
        <translation>שרת IMAP</translation>
    </message>
    <message>
        <source>IMAP Port</source>
        <translation>פורט IMAP</translation>
    </message>
    <message>
        <source>IMAP Security</source>
        <translation>אבטחת IMAP</translation>
    </message>
    <message>
        <source>INBOX missing from base LIST (normalized entry added)</source>
        <translation>‏INBOX חסר ב-LIST הבסיסי (נוספה רשומה מנורמלת)</translation>
    </message>
    <message>
        <source>Import selected app password</source>
        <translation>ייבוא סיסמת האפליקציה שנבחרה</translation>
    </message>
    <message>
        <source>Interval (minutes)</source>
        <translation>מרווח (דקות)</translation>
    </message>
    <message>
        <source>Leave blank to keep current password</source>
        <translation>השאירו ריק כדי לשמור את הסיסמה הנוכחית</translation>
    </message>
    <message>
        <source>Load more messages</source>
        <translation>טעינת הודעות נוספות</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>טוען</translation>
    </message>
    <message>
        <source>Loading message...</source>
        <translation>טוען הודעה…</translation>
    </message>
    <message>
        <source>Loading messages…</source>
        <translation>טוען הודעות…</translation>
    </message>
    <message>
        <source>Loading message…</source>
        <translation>טוען הודעה…</translation>
    </message>
    <message>
        <source>Loading more messages…</source>
        <translation>טוען הודעות נוספות…</translation>
    </message>
    <message>
        <source>Local storage failed</source>
        <translation>האחסון המקומי נכשל</translation>
    </message>
    <message>
        <source>Mail.com</source>
        <translation>Mail.com</translation>
    </message>
    <message>
        <source>Mailbox unavailable</source>
        <translation>תיבת הדואר אינה זמינה</translation>
    </message>
    <message>
        <source>Message count: %lld</source>
        <translation>מספר הודעות: %lld</translation>
    </message>
    <message>
        <source>Opens the message</source>
        <translation>פותח את ההודעה</translation>
    </message>
    <message>
        <source>Message update failed: %@. Please try again.</source>
        <translation>עדכון ההודעה נכשל: %@. נסו שוב.</translation>
    </message>
    <message>
        <source>Message update failed: %@.</source>
        <translation>עדכון ההודעה נכשל: %@.</translation>
    </message>
    <message>
        <source>Not marked as read: %@. The message stays unread.</source>
        <translation>לא סומנה כנקראה: %@. ההודעה נשארת לא נקראה.</translation>
    </message>
    <message>
        <source>The message could not be marked as read on the server and stays unread.</source>
        <translation>לא ניתן היה לסמן את ההודעה כנקראה בשרת, והיא נשארת לא נקראה.</translation>
    </message>
    <message>
        <source>Message not downloaded</source>
        <translation>ההודעה לא הורדה</translation>
    </message>
    <message>
        <source>Messages unavailable</source>
        <translation>ההודעות אינן זמינות</translation>
    </message>
    <message>
        <source>Microsoft OAuth</source>
        <translation>Microsoft OAuth</translation>
    </message>
    <message>
        <source>Microsoft OAuth is unavailable in this build.</source>
        <translation>‏Microsoft OAuth אינו זמין בגרסה זו.</translation>
    </message>
    <message>
        <source>Microsoft code: %@</source>
        <translation>קוד Microsoft: %@</translation>
    </message>
    <message>
        <source>Microsoft sign-in cancelled.</source>
        <translation>ההתחברות ל-Microsoft בוטלה.</translation>
    </message>
    <message>
        <source>Microsoft sign-in complete.</source>
        <translation>ההתחברות ל-Microsoft הושלמה.</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>מצב</translation>
    </message>
    <message>
        <source>NAMESPACE query failed: %@</source>
        <translation>שאילתת NAMESPACE נכשלה: %@</translation>
    </message>
    <message>
        <source>NetEase 126 Mail</source>
        <translation>NetEase 126 Mail</translation>
    </message>
    <message>
        <source>NetEase 163 Mail</source>
        <translation>NetEase 163 Mail</translation>
    </message>
    <message>
        <source>NetEase 188 Mail</source>
        <translation>NetEase 188 Mail</translation>
    </message>
    <message>
        <source>NetEase VIP 126</source>
        <translation>NetEase VIP 126</translation>
    </message>
    <message>
        <source>NetEase VIP 163</source>
        <translation>NetEase VIP 163</translation>
    </message>
    <message>
        <source>NetEase Yeah Mail</source>
        <translation>NetEase Yeah Mail</translation>
    </message>
    <message>
        <source>No cached body yet — retry when the connection returns.</source>
        <translation>עדיין אין תוכן שמור — נסו שוב כשהחיבור יחזור.</translation>
    </message>
    <message>
        <source>No cached messages to show.</source>
        <translation>אין הודעות שמורות להצגה.</translation>
    </message>
    <message>
        <source>This message is too large or too deeply nested to show in full; part of it is left out.</source>
        <translation>ההודעה גדולה מדי או מקוננת לעומק רב מדי כדי להציג אותה במלואה; חלק ממנה הושמט.</translation>
    </message>
    <message>
        <source>This message is shown as text: Tolvanic's message preparer could not be started.</source>
        <translation>ההודעה מוצגת כטקסט: לא ניתן היה להפעיל את מכין ההודעות של Tolvanic.</translation>
    </message>
    <message>
        <source>This message is shown as text: preparing it took longer than allowed.</source>
        <translation>ההודעה מוצגת כטקסט: הכנתה נמשכה יותר מהמותר.</translation>
    </message>
    <message>
        <source>This message is shown as text: preparing it failed.</source>
        <translation>ההודעה מוצגת כטקסט: הכנתה נכשלה.</translation>
    </message>
    <message>
        <source>This message is still being prepared; its text is shown meanwhile.</source>
        <translation>ההודעה עדיין בהכנה; בינתיים מוצג הטקסט שלה.</translation>
    </message>
    <message>
        <source>No content available</source>
        <translation>אין תוכן זמין</translation>
    </message>
    <message>
        <source>No messages in the outbox</source>
        <translation>אין הודעות בדואר היוצא</translation>
    </message>
    <message>
        <source>No profile selected</source>
        <translation>לא נבחר פרופיל</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>צומת</translation>
    </message>
    <message>
        <source>Node Rotation — %@</source>
        <translation>החלפת צמתים — %@</translation>
    </message>
    <message>
        <source>Node rotated.</source>
        <translation>הצומת הוחלף.</translation>
    </message>
    <message>
        <source>Not supported yet</source>
        <translation>עדיין לא נתמך</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>לא מקוון</translation>
    </message>
    <message>
        <source>Offline — showing cached messages</source>
        <translation>לא מקוון — מוצגות הודעות שמורות</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>פתיחה</translation>
    </message>
    <message>
        <source>Open Google's App Passwords page in this account's fingerprint browser before importing.</source>
        <translation>לפני הייבוא, פתחו את דף סיסמאות האפליקציה של Google בדפדפן טביעת האצבע של החשבון.</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation>פתיחת קישור</translation>
    </message>
    <message>
        <source>Open Microsoft sign-in page</source>
        <translation>פתיחת דף ההתחברות של Microsoft</translation>
    </message>
    <message>
        <source>Open Proxy Settings</source>
        <translation>פתיחת הגדרות הפרוקסי</translation>
    </message>
    <message>
        <source>Open Settings to Re-authenticate</source>
        <translation>פתיחת ההגדרות לאימות מחדש</translation>
    </message>
    <message>
        <source>Open Zoho App Password settings</source>
        <translation>פתיחת הגדרות סיסמאות האפליקציה של Zoho</translation>
    </message>
    <message>
        <source>Open this account's fingerprint browser and select the generated app password before importing.</source>
        <translation>לפני הייבוא, פתחו את דפדפן טביעת האצבע של החשבון וסמנו את סיסמת האפליקציה שנוצרה.</translation>
    </message>
    <message>
        <source>Opening the account fingerprint browser…</source>
        <translation>פותח את דפדפן טביעת האצבע של החשבון…</translation>
    </message>
    <message>
        <source>Organization/custom-domain defaults use Zoho's US data-center servers. If your account is hosted in another data center, enter the exact IMAP and SMTP servers shown in Zoho Mail.</source>
        <translation>ברירות המחדל לארגון/דומיין מותאם משתמשות בשרתי מרכז הנתונים של Zoho בארה״ב. אם החשבון מתארח במרכז נתונים אחר, הזינו בדיוק את שרתי IMAP ו-SMTP המוצגים ב-Zoho Mail.</translation>
    </message>
    <message>
        <source>Outbox</source>
        <translation>דואר יוצא</translation>
    </message>
    <message>
        <source>Outlook / Hotmail</source>
        <translation>Outlook / Hotmail</translation>
    </message>
    <message>
        <source>Outlook.com accounts must also have IMAP enabled in Outlook.com under Settings → Mail → Forwarding and IMAP.</source>
        <translation>בחשבונות Outlook.com יש להפעיל גם IMAP ב-Outlook.com תחת הגדרות ← דואר ← העברה ו-IMAP.</translation>
    </message>
    <message>
        <source>Partially synced — account progress: %1$lld/%2$lld</source>
        <translation>סונכרן חלקית — התקדמות החשבונות: %1$lld/%2$lld</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>סיסמה</translation>
    </message>
    <message>
        <source>Password / App Password</source>
        <translation>סיסמה / סיסמת אפליקציה</translation>
    </message>
    <message>
        <source>Personal and free accounts use the standard Zoho servers. Organization/custom-domain accounts should select the organization preset; non-US accounts may need their regional servers.</source>
        <translation>חשבונות אישיים וחינמיים משתמשים בשרתים הרגילים של Zoho. חשבונות ארגון/דומיין מותאם צריכים לבחור בהגדרה לארגונים; חשבונות מחוץ לארה״ב עשויים להזדקק לשרתים האזוריים שלהם.</translation>
    </message>
    <message>
        <source>Plain</source>
        <translation>ללא הצפנה</translation>
    </message>
    <message>
        <source>Preparing the account network route…</source>
        <translation>מכין את נתיב הרשת של החשבון…</translation>
    </message>
    <message>
        <source>Proxy unavailable</source>
        <translation>הפרוקסי אינו זמין</translation>
    </message>
    <message>
        <source>QQ Mail / Foxmail</source>
        <translation>QQ Mail / Foxmail</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>בתור</translation>
    </message>
    <message>
        <source>Re-authentication required</source>
        <translation>נדרש אימות מחדש</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>נקראה</translation>
    </message>
    <message>
        <source>Reading or writing the local cache failed.</source>
        <translation>קריאה מהמטמון המקומי או כתיבה אליו נכשלה.</translation>
    </message>
    <message>
        <source>Refresh failed</source>
        <translation>הרענון נכשל</translation>
    </message>
    <message>
        <source>Refresh failed (%@)</source>
        <translation>הרענון נכשל (%@)</translation>
    </message>
    <message>
        <source>Refreshing this mailbox is not supported yet</source>
        <translation>רענון תיבת דואר זו עדיין אינו נתמך</translation>
    </message>
    <message>
        <source>Remote update failed — showing the cached body.</source>
        <translation>העדכון מהשרת נכשל — מוצג התוכן השמור.</translation>
    </message>
    <message>
        <source>Remote update failed — showing the cached body. (%@)</source>
        <translation>העדכון מהשרת נכשל — מוצג התוכן השמור. (%@)</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>תשובה</translation>
    </message>
    <message>
        <source>Reply All</source>
        <translation>תשובה לכולם</translation>
    </message>
    <message>
        <source>Requesting a Microsoft sign-in code…</source>
        <translation>מבקש קוד התחברות מ-Microsoft…</translation>
    </message>
    <message>
        <source>Response</source>
        <translation>תשובה</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>ניסיון חוזר</translation>
    </message>
    <message>
        <source>Retry loading body</source>
        <translation>ניסיון חוזר לטעינת התוכן</translation>
    </message>
    <message>
        <source>Rotate Now</source>
        <translation>החלפה עכשיו</translation>
    </message>
    <message>
        <source>Rotation disabled.</source>
        <translation>ההחלפה הושבתה.</translation>
    </message>
    <message>
        <source>Rotation enabled.</source>
        <translation>ההחלפה הופעלה.</translation>
    </message>
    <message>
        <source>SMTP Host</source>
        <translation>שרת SMTP</translation>
    </message>
    <message>
        <source>SMTP Port</source>
        <translation>פורט SMTP</translation>
    </message>
    <message>
        <source>SMTP Security</source>
        <translation>אבטחת SMTP</translation>
    </message>
    <message>
        <source>SPECIAL-USE enhancement failed: %@</source>
        <translation>השלמת SPECIAL-USE נכשלה: %@</translation>
    </message>
    <message>
        <source>SSL/TLS</source>
        <translation>SSL/TLS</translation>
    </message>
    <message>
        <source>STARTTLS</source>
        <translation>STARTTLS</translation>
    </message>
    <message>
        <source>STATUS failed for mailbox %@: %@</source>
        <translation>‏STATUS נכשל עבור תיבת הדואר %@: %@</translation>
    </message>
    <message>
        <source>Save Account</source>
        <translation>שמירת החשבון</translation>
    </message>
    <message>
        <source>Select a proxy profile before opening the account browser.</source>
        <translation>בחרו פרופיל פרוקסי לפני פתיחת דפדפן החשבון.</translation>
    </message>
    <message>
        <source>Select only the generated 16-character app password in the browser, then import again. You can also type it into the App Password field.</source>
        <translation>סמנו בדפדפן רק את סיסמת האפליקציה בת 16 התווים שנוצרה, ואז ייבאו שוב. אפשר גם להקליד אותה בשדה סיסמת האפליקציה.</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>בחירה…</translation>
    </message>
    <message>
        <source>Set up Gmail in fingerprint browser</source>
        <translation>הגדרת Gmail בדפדפן טביעת האצבע</translation>
    </message>
    <message>
        <source>Showing cached messages.</source>
        <translation>מוצגות הודעות שמורות.</translation>
    </message>
    <message>
        <source>Showing cached results — update failed (%@)</source>
        <translation>מוצגות תוצאות שמורות — העדכון נכשל (%@)</translation>
    </message>
    <message>
        <source>Sign in with Microsoft</source>
        <translation>התחברות עם Microsoft</translation>
    </message>
    <message>
        <source>Sign in with this mailbox's Google account, enable 2-Step Verification, and create an app password named Tolvanic. Select the generated 16-character password, then return here to import it.</source>
        <translation>התחברו עם חשבון Google של תיבת דואר זו, הפעילו אימות דו-שלבי וצרו סיסמת אפליקציה בשם Tolvanic. סמנו את הסיסמה בת 16 התווים שנוצרה, ואז חזרו לכאן כדי לייבא אותה.</translation>
    </message>
    <message>
        <source>Sina Mail (.cn)</source>
        <translation>Sina Mail (.cn)</translation>
    </message>
    <message>
        <source>Sina Mail (.com)</source>
        <translation>Sina Mail (.com)</translation>
    </message>
    <message>
        <source>Sina VIP Mail (.cn)</source>
        <translation>Sina VIP Mail (.cn)</translation>
    </message>
    <message>
        <source>Sina VIP Mail (.com)</source>
        <translation>Sina VIP Mail (.com)</translation>
    </message>
    <message>
        <source>Sohu Mail</source>
        <translation>Sohu Mail</translation>
    </message>
    <message>
        <source>Stop loading</source>
        <translation>עצירת הטעינה</translation>
    </message>
    <message>
        <source>Synced</source>
        <translation>מסונכרן</translation>
    </message>
    <message>
        <source>The account credentials are no longer valid.</source>
        <translation>פרטי ההתחברות של החשבון אינם תקפים עוד.</translation>
    </message>
    <message>
        <source>The browser did not respond. Finish any open Google dialog and try importing again.</source>
        <translation>הדפדפן לא הגיב. סיימו כל חלון דו-שיח פתוח של Google ונסו לייבא שוב.</translation>
    </message>
    <message>
        <source>The local proxy tunnel is not reachable.</source>
        <translation>מנהרת הפרוקסי המקומית אינה זמינה.</translation>
    </message>
    <message>
        <source>The mailbox is missing or not selectable on the server.</source>
        <translation>תיבת הדואר חסרה בשרת או שלא ניתן לבחור בה.</translation>
    </message>
    <message>
        <source>The message viewer could not be loaded.</source>
        <translation>לא ניתן היה לטעון את מציג ההודעות.</translation>
    </message>
    <message>
        <source>The operation was aborted because the account is being deleted.</source>
        <translation>הפעולה בוטלה כי החשבון נמחק כעת.</translation>
    </message>
    <message>
        <source>The selected account proxy is not a usable SOCKS5 route for Microsoft sign-in.</source>
        <translation>הפרוקסי שנבחר לחשבון אינו נתיב SOCKS5 שמיש להתחברות ל-Microsoft.</translation>
    </message>
    <message>
        <source>This address was not recognized. Choose its provider to fill in the server settings, or choose Custom / Other to enter them manually.</source>
        <translation>הכתובת לא זוהתה. בחרו את הספק שלה כדי למלא את הגדרות השרת, או „מותאם אישית / אחר” כדי להזין אותן ידנית.</translation>
    </message>
    <message>
        <source>To %@</source>
        <translation>אל %@</translation>
    </message>
    <message>
        <source>To: %@</source>
        <translation>אל: %@</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>היום</translation>
    </message>
    <message>
        <source>Tolvanic uses its built-in Microsoft application registration. Sign in with your own Microsoft account.</source>
        <translation>‏Tolvanic משתמש ברישום האפליקציה המובנה שלו ב-Microsoft. התחברו עם חשבון Microsoft שלכם.</translation>
    </message>
    <message>
        <source>Tolvanic's embedded browser is unavailable.</source>
        <translation>הדפדפן המובנה של Tolvanic אינו זמין.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>ניסיון נוסף</translation>
    </message>
    <message>
        <source>Unable to save account. Please try again.</source>
        <translation>לא ניתן לשמור את החשבון. נסו שוב.</translation>
    </message>
    <message>
        <source>Unknown browser error.</source>
        <translation>שגיאת דפדפן לא ידועה.</translation>
    </message>
    <message>
        <source>Unknown recipient</source>
        <translation>נמען לא ידוע</translation>
    </message>
    <message>
        <source>Updating message</source>
        <translation>מעדכן הודעה</translation>
    </message>
    <message>
        <source>Message header</source>
        <translation>כותרת ההודעה</translation>
    </message>
    <message>
        <source>Use a Zoho Application-Specific Password here, not your regular Zoho account password. Enter the generated password without spaces. Zoho IMAP access must also be enabled.</source>
        <translation>השתמשו כאן בסיסמה ייעודית לאפליקציה של Zoho, לא בסיסמת החשבון הרגילה. הזינו את הסיסמה שנוצרה ללא רווחים. יש להפעיל גם גישת IMAP ב-Zoho.</translation>
    </message>
    <message>
        <source>Waiting for Microsoft…</source>
        <translation>ממתין ל-Microsoft…</translation>
    </message>
    <message>
        <source>Write a reply…</source>
        <translation>כתיבת תשובה…</translation>
    </message>
    <message>
        <source>Yahoo Mail</source>
        <translation>Yahoo Mail</translation>
    </message>
    <message>
        <source>Yandex Mail (.com)</source>
        <translation>Yandex Mail (.com)</translation>
    </message>
    <message>
        <source>Yandex Mail (regional)</source>
        <translation>‏Yandex Mail (אזורי)</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>אתמול</translation>
    </message>
    <message>
        <source>Zoho Mail (Organization / Custom Domain)</source>
        <translation>‏Zoho Mail (ארגון / דומיין מותאם)</translation>
    </message>
    <message>
        <source>Zoho Mail (Personal / Free)</source>
        <translation>‏Zoho Mail (אישי / חינמי)</translation>
    </message>
    <message>
        <source>Zoho rejected the login. Generate a Zoho Application-Specific Password and enter it without spaces instead of your regular account password. Also enable IMAP access and verify that the servers match your account type and data center.</source>
        <translation>‏Zoho דחה את ההתחברות. צרו סיסמה ייעודית לאפליקציה של Zoho והזינו אותה ללא רווחים במקום סיסמת החשבון הרגילה. הפעילו גם גישת IMAP ובדקו שהשרתים מתאימים לסוג החשבון ולמרכז הנתונים.</translation>
    </message>
    <message>
        <source>account missing</source>
        <translation>החשבון חסר</translation>
    </message>
    <message>
        <source>iCloud Mail</source>
        <translation>iCloud Mail</translation>
    </message>
    <message>
        <source>me</source>
        <translation>אני</translation>
    </message>
    <message>
        <source>non-physical target passed to refreshPhysicalMailbox: %@</source>
        <translation>non-physical target passed to refreshPhysicalMailbox: %@</translation>
    </message>
    <message>
        <source>pool default</source>
        <translation>מאגר ברירת המחדל</translation>
    </message>
    <message>
        <source>此账号未绑定代理：浏览器将使用本机真实 IP 出口</source>
        <translation>לחשבון זה אין פרוקסי: הדפדפן יוצא לרשת דרך כתובת ה-IP האמיתית של מחשב זה</translation>
    </message>
    <message>
        <source>浏览器经该账号代理出口</source>
        <translation>הדפדפן יוצא לרשת דרך הפרוקסי של החשבון</translation>
    </message>
    <message>
        <source>离开页面确认</source>
        <translation>לעזוב את הדף?</translation>
    </message>
    <message>
        <source>页面提示</source>
        <translation>הודעה מהדף</translation>
    </message>
    <message>
        <source>页面确认</source>
        <translation>אישור מהדף</translation>
    </message>
    <message>
        <source>页面输入</source>
        <translation>קלט לדף</translation>
    </message>
    <message>
        <source>Failed to delete profile.</source>
        <translation>מחיקת הפרופיל נכשלה.</translation>
    </message>
    <message>
        <source>Failed to download subscription. Saved with no nodes — use Refresh to retry.</source>
        <translation>הורדת המינוי נכשלה. נשמר ללא צמתים — השתמשו ברענון כדי לנסות שוב.</translation>
    </message>
    <message>
        <source>Failed to load proxy profiles.</source>
        <translation>טעינת פרופילי הפרוקסי נכשלה.</translation>
    </message>
    <message>
        <source>Failed to refresh subscription.</source>
        <translation>רענון המינוי נכשל.</translation>
    </message>
    <message>
        <source>Failed to save profile.</source>
        <translation>שמירת הפרופיל נכשלה.</translation>
    </message>
    <message>
        <source>Failed to store node credentials in Keychain.</source>
        <translation>שמירת פרטי ההתחברות של הצומת במחזיק המפתחות נכשלה.</translation>
    </message>
    <message>
        <source>Failed to update profile.</source>
        <translation>עדכון הפרופיל נכשל.</translation>
    </message>
    <message>
        <source>No proxy nodes found in this subscription.</source>
        <translation>לא נמצאו צמתי פרוקסי במינוי זה.</translation>
    </message>
    <message>
        <source>Select a sending account before sending.</source>
        <translation>בחרו חשבון שולח לפני השליחה.</translation>
    </message>
    <message>
        <source>A recipient cannot contain a line break.</source>
        <translation>נמען אינו יכול להכיל מעבר שורה.</translation>
    </message>
    <message>
        <source>Recipient is required.</source>
        <translation>נדרש נמען.</translation>
    </message>
    <message>
        <source>Subject is required.</source>
        <translation>נדרש נושא.</translation>
    </message>
    <message>
        <source>The subject cannot contain a line break.</source>
        <translation>הנושא אינו יכול להכיל מעבר שורה.</translation>
    </message>
    <message>
        <source>Message body is required.</source>
        <translation>נדרש גוף הודעה.</translation>
    </message>
    <message>
        <source>Queued.</source>
        <translation>בתור לשליחה.</translation>
    </message>
    <message>
        <source>Sent mailbox resolution failed: %@</source>
        <translation>איתור תיבת „נשלחו” נכשל: %@</translation>
    </message>
    <message>
        <source>Sent mailbox unavailable: %@</source>
        <translation>תיבת „נשלחו” אינה זמינה: %@</translation>
    </message>
    <message>
        <source>Node “%@” is not its profile's active node “%@”</source>
        <translation>הצומת „%@” אינו הצומת הפעיל „%@” של הפרופיל שלו</translation>
    </message>
    <message>
        <source>No node chosen, and its profile connects only its active node “%@”</source>
        <translation>לא נבחר צומת, והפרופיל שלו מתחבר רק דרך הצומת הפעיל „%@”</translation>
    </message>
    <message>
        <source>While rotation is on, only this profile's active node “%@” connects: this account stays offline until rotation moves to its node.</source>
        <translation>כל עוד ההחלפה פועלת, רק הצומת הפעיל „%@” של הפרופיל הזה מתחבר: החשבון הזה יישאר לא מקוון עד שההחלפה תעבור לצומת שלו.</translation>
    </message>
    <message>
        <source>While rotation is on, only this profile's active node “%@” connects: with no node chosen, this account stays offline until rotation is turned off.</source>
        <translation>כל עוד ההחלפה פועלת, רק הצומת הפעיל „%@” של הפרופיל הזה מתחבר: בלי צומת שנבחר, החשבון הזה יישאר לא מקוון עד שההחלפה תכובה.</translation>
    </message>
    <message>
        <source>account not active</source>
        <translation>החשבון אינו פעיל</translation>
    </message>
    <message>
        <source>account save in progress</source>
        <translation>החשבון נשמר כעת</translation>
    </message>
    <message>
        <source>connect failed: %@</source>
        <translation>ההתחברות נכשלה: %@</translation>
    </message>
    <message>
        <source>cutoff computation failed</source>
        <translation>חישוב חלון הזמן נכשל</translation>
    </message>
    <message>
        <source>load failed: %@</source>
        <translation>הטעינה נכשלה: %@</translation>
    </message>
    <message>
        <source>persistence failed: %@</source>
        <translation>השמירה נכשלה: %@</translation>
    </message>
    <message>
        <source>profile missing</source>
        <translation>הפרופיל חסר</translation>
    </message>
    <message>
        <source>remote sync failed: %@</source>
        <translation>הסנכרון מול השרת נכשל: %@</translation>
    </message>
    <message>
        <source>sync failed: %@</source>
        <translation>הסנכרון נכשל: %@</translation>
    </message>
    <message>
        <source>No other node to switch to: rotation uses only the nodes this profile's accounts are bound to.</source>
        <translation>אין צומת אחר למעבר: ההחלפה משתמשת רק בצמתים שחשבונות הפרופיל הזה קשורים אליהם.</translation>
    </message>
    <message>
        <source>None — each account connects through its own node</source>
        <translation>אין — כל חשבון מתחבר דרך הצומת שלו</translation>
    </message>
    <message>
        <source>Switching the node failed, and the accounts could not be brought back to the previous node.</source>
        <translation>החלפת הצומת נכשלה, ולא ניתן היה להחזיר את החשבונות לצומת הקודם.</translation>
    </message>
    <message>
        <source>Switching the node failed; the accounts stay on the previous node. (%@)</source>
        <translation>החלפת הצומת נכשלה; החשבונות נשארים בצומת הקודם. (%@)</translation>
    </message>
    <message>
        <source>This copy of Tolvanic cannot sign in to Microsoft: it was built without a Microsoft application registration. Choose Password / App Password, or use a copy of Tolvanic that includes Microsoft sign-in.</source>
        <translation>עותק זה של Tolvanic אינו יכול להתחבר ל-Microsoft: הוא נבנה ללא רישום יישום של Microsoft. בחרו ב„סיסמה / סיסמת יישום” או השתמשו בעותק של Tolvanic שכולל התחברות ל-Microsoft.</translation>
    </message>
    <message>
        <source>Microsoft sign-in did not finish. Please try again.</source>
        <translation>ההתחברות ל-Microsoft לא הושלמה. נסו שוב.</translation>
    </message>
    <message>
        <source>The password could not be stored: the system keyring is locked. Unlock it, then save again.</source>
        <translation>לא ניתן היה לשמור את הסיסמה: מחזיק המפתחות של המערכת נעול. בטלו את הנעילה ושמרו שוב.</translation>
    </message>
    <message>
        <source>The password was not stored: the keyring's request was cancelled.</source>
        <translation>הסיסמה לא נשמרה: הבקשה של מחזיק המפתחות בוטלה.</translation>
    </message>
    <message>
        <source>The password could not be stored: no system keyring (Secret Service) answered.</source>
        <translation>לא ניתן היה לשמור את הסיסמה: אף מחזיק מפתחות של המערכת (Secret Service) לא ענה.</translation>
    </message>
    <message>
        <source>The password could not be stored in the system keyring (Secret Service): %@</source>
        <translation>לא ניתן היה לשמור את הסיסמה במחזיק המפתחות של המערכת (Secret Service): %@</translation>
    </message>
    <message>
        <source>Save is available once the Microsoft sign-in has finished.</source>
        <translation>השמירה תתאפשר לאחר שההתחברות ל-Microsoft תסתיים.</translation>
    </message>
    <message>
        <source>Save is available once the Gmail set-up step has finished.</source>
        <translation>השמירה תתאפשר לאחר ששלב ההגדרה של Gmail יסתיים.</translation>
    </message>
    <message>
        <source>Enter the email address.</source>
        <translation>הזינו את כתובת הדוא״ל.</translation>
    </message>
    <message>
        <source>Sign in with Microsoft first.</source>
        <translation>התחברו תחילה ל-Microsoft.</translation>
    </message>
    <message>
        <source>Enter the password.</source>
        <translation>הזינו את הסיסמה.</translation>
    </message>
    <message>
        <source>Enter the IMAP host.</source>
        <translation>הזינו את שרת ה-IMAP.</translation>
    </message>
    <message>
        <source>Enter the SMTP host.</source>
        <translation>הזינו את שרת ה-SMTP.</translation>
    </message>
    <message>
        <source>Enter the IMAP port as a number.</source>
        <translation>הזינו את פורט ה-IMAP כמספר.</translation>
    </message>
    <message>
        <source>Enter the SMTP port as a number.</source>
        <translation>הזינו את פורט ה-SMTP כמספר.</translation>
    </message>
    <message>
        <source>Choose a Clash profile under Connection.</source>
        <translation>בחרו פרופיל Clash תחת „חיבור”.</translation>
    </message>
    <message>
        <source>Choose a node under Connection.</source>
        <translation>בחרו צומת תחת „חיבור”.</translation>
    </message>
    <message>
        <source>Checking the servers and saving…</source>
        <translation>בודקים את השרתים ושומרים…</translation>
    </message>
    <message>
        <source>Account saved.</source>
        <translation>החשבון נשמר.</translation>
    </message>
    <message>
        <source>The account's browser could not start.</source>
        <translation>הדפדפן של החשבון לא הצליח לפעול.</translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation>הצגת פרטים</translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation>הסתרת פרטים</translation>
    </message>
    <message>
        <source>sign-in refused: %@</source>
        <translation>הכניסה נדחתה: %@</translation>
    </message>
    <message>
        <source>Sign-in refused — check the password in the account's settings</source>
        <translation>הכניסה נדחתה — בדקו את הסיסמה בהגדרות החשבון</translation>
    </message>
    <message>
        <source>Proxy “%@” does not answer</source>
        <translation>השרת המתווך „%@” אינו עונה</translation>
    </message>
    <message>
        <source>Proxy “%@” refused the connection</source>
        <translation>השרת המתווך „%@” דחה את החיבור</translation>
    </message>
    <message>
        <source>The mail server %@ does not answer through proxy “%@”</source>
        <translation>שרת הדואר %@ אינו עונה דרך השרת המתווך „%@”</translation>
    </message>
    <message>
        <source>Proxy “%@” cannot find the mail server %@</source>
        <translation>השרת המתווך „%@” אינו מוצא את שרת הדואר %@</translation>
    </message>
    <message>
        <source>Proxy “%@” cannot reach the mail server %@</source>
        <translation>השרת המתווך „%@” אינו מגיע לשרת הדואר %@</translation>
    </message>
    <message>
        <source>Proxy “%@” does not answer — showing cached catalog</source>
        <translation>השרת המתווך „%@” אינו עונה — מוצגת רשימת התיקיות השמורה</translation>
    </message>
    <message>
        <source>%lld failed</source>
        <translation>נכשלו: %lld</translation>
    </message>
    <message>
        <source>%lld waiting</source>
        <translation>ממתינות: %lld</translation>
    </message>
    <message>
        <source>Outbox — %@</source>
        <translation>דואר יוצא — %@</translation>
    </message>
    <message>
        <source>Outbox — %1$@, %2$@</source>
        <translation>דואר יוצא — %1$@, %2$@</translation>
    </message>
    <message>
        <source>Discard this message?</source>
        <translation>למחוק את ההודעה הזו?</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>מחיקה</translation>
    </message>
    <message>
        <source>Keep Editing</source>
        <translation>המשך עריכה</translation>
    </message>
    <message>
        <source>Tolvanic does not open attachments.</source>
        <translation>קבצים מצורפים אינם נפתחים ב-Tolvanic.</translation>
    </message>
    <message>
        <source>The subscription lists more than %lld proxy nodes, more than one profile can hold.</source>
        <translation>המינוי מונה יותר מ־%lld צמתי פרוקסי, יותר ממה שפרופיל אחד יכול להכיל.</translation>
    </message>
    <message>
        <source>The configuration file lists more than %lld proxy nodes, more than one profile can hold.</source>
        <translation>קובץ התצורה מונה יותר מ־%lld צמתי פרוקסי, יותר ממה שפרופיל אחד יכול להכיל.</translation>
    </message>
    <message>
        <source>Saved with no nodes.</source>
        <translation>נשמר ללא צמתים.</translation>
    </message>
    <message>
        <source>This account uses a manual SOCKS5 node: it is a single exit, with no other node to rotate to.</source>
        <translation>חשבון זה משתמש בצומת SOCKS5 ידני: זוהי יציאה יחידה, ואין צומת אחר לעבור אליו.</translation>
    </message>
    <message>
        <source>Choose Password / App Password under Authentication to save this account.</source>
        <translation>כדי לשמור חשבון זה, בחרו „סיסמה / סיסמת אפליקציה“ תחת „אימות“.</translation>
    </message>
    <message>
        <source>The last action in the browser did not complete.</source>
        <translation>הפעולה האחרונה בדפדפן לא הושלמה.</translation>
    </message>
    <message>
        <source>Try it again, or reload the page.</source>
        <translation>נסו שוב, או טענו את הדף מחדש.</translation>
    </message>
    <message>
        <source>Node Rotation Settings for %@</source>
        <translation>הגדרות החלפת צמתים עבור %@</translation>
    </message>
    <message>
        <source>Switch the active node now for %@</source>
        <translation>החלפת הצומת הפעיל עבור %@ עכשיו</translation>
    </message>
</context>
</TS>
