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
</context>
</TS>
