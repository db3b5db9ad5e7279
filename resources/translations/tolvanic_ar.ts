<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
<context>
    <name>Tolvanic</name>
    <message>
        <source>Settings</source>
        <translation>الإعدادات</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>الإعدادات…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>إنهاء</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>النافذة الرئيسية</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>المتصفح</translation>
    </message>
    <message>
        <source>System</source>
        <translation>النظام</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>فاتح</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>داكن</translation>
    </message>
    <message>
        <source>Automatically match the current macOS appearance.</source>
        <translation>مطابقة مظهر النظام الحالي تلقائيًا.</translation>
    </message>
    <message>
        <source>Always use the light interface.</source>
        <translation>استخدام الواجهة الفاتحة دائمًا.</translation>
    </message>
    <message>
        <source>Always use the dark interface.</source>
        <translation>استخدام الواجهة الداكنة دائمًا.</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>اتباع النظام</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>اللغة</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>لغة الواجهة</translation>
    </message>
    <message>
        <source>Choose the language Tolvanic uses across mail, settings, and browser windows. Changes apply immediately.</source>
        <translation>اختر اللغة التي يستخدمها Tolvanic في نوافذ البريد والإعدادات والمتصفح. تُطبَّق التغييرات فورًا.</translation>
    </message>
    <message>
        <source>Tolvanic follows the macOS system language by default. Pick a language above to always use it.</source>
        <translation>يتبع Tolvanic لغة النظام افتراضيًا. اختر لغة أعلاه لاستخدامها دائمًا.</translation>
    </message>
    <message>
        <source>Manual SOCKS5</source>
        <translation>SOCKS5 يدوي</translation>
    </message>
    <message>
        <source>Manual HTTP</source>
        <translation>HTTP يدوي</translation>
    </message>
    <message>
        <source>Clash Subscription</source>
        <translation>اشتراك Clash</translation>
    </message>
    <message>
        <source>Clash File</source>
        <translation>ملف Clash</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>يدوي</translation>
    </message>
    <message>
        <source>Clash</source>
        <translation>Clash</translation>
    </message>
    <message>
        <source>Direct</source>
        <translation>مباشر</translation>
    </message>
</context>
</TS>
