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
</context>
</TS>
