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
</context>
</TS>
