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
        <translation>SOCKS5 ידני</translation>
    </message>
    <message>
        <source>Manual HTTP</source>
        <translation>HTTP ידני</translation>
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
        <source>Sent</source>
        <translation>נשלחו</translation>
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
        <translation>INBOX חסר ברשימת השרת; מניחים שהוא קיים</translation>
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
        <translation>הוסף חשבון כדי לראות את תיבות הדואר שלו.</translation>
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
        <translation>IP ציבורי</translation>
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
        <translation>%@ — כותרת תיקייה (לא ניתנת לבחירה)</translation>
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
        <translation>%@ — דפדפן</translation>
    </message>
    <message>
        <source>Add an account to see its messages.</source>
        <translation>הוסף חשבון כדי לראות את ההודעות שלו.</translation>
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
        <translation>לחץ על קישור באזור הדואר כדי לפתוח שוב.</translation>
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
        <translation>מוריד את דפדפן טביעת האצבע (כ־300–400 MB)…</translation>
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
        <translation>%lld מתוך %lld שלבים הושלמו</translation>
    </message>
    <message>
        <source>浏览器启动进度</source>
        <translation>התקדמות הפעלת הדפדפן</translation>
    </message>
    <message>
        <source>已完成 %lld 项，%@</source>
        <translation>%lld שלבים הושלמו, %@</translation>
    </message>
    <message>
        <source>首次使用需一次性下载浏览器组件（约 300–400MB）。安装只进行一次，之后直接打开。</source>
        <translation>בשימוש הראשון רכיבי הדפדפן מורדים פעם אחת (כ־300–400 MB). לאחר מכן הדפדפן נפתח מיד.</translation>
    </message>
    <message>
        <source>Body</source>
        <translation>גוף ההודעה</translation>
    </message>
    <message>
        <source>Choose an account…</source>
        <translation>בחר חשבון…</translation>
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
        <translation>הרכיבים יורדו ויותקנו אוטומטית בפעם הראשונה שנפתח קישור מהודעת דואר.</translation>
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
        <translation>Tolvanic שומר עותק מנוהל של קובץ ה־YAML המיובא.</translation>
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
</context>
</TS>
