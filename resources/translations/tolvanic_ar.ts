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
    <message>
        <source>All Mailboxes</source>
        <translation>كل صناديق البريد</translation>
    </message>
    <message>
        <source>All Mailboxes — Unread count: %@</source>
        <translation>كل صناديق البريد — غير المقروءة: %@</translation>
    </message>
    <message>
        <source>Mail Accounts</source>
        <translation>حسابات البريد</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>إضافة حساب</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>إضافة حساب…</translation>
    </message>
    <message>
        <source>No accounts yet</source>
        <translation>لا توجد حسابات بعد</translation>
    </message>
    <message>
        <source>Add an account to get started.</source>
        <translation>أضف حسابًا للبدء.</translation>
    </message>
    <message>
        <source>Collapse Account Pane</source>
        <translation>طي لوحة الحسابات</translation>
    </message>
    <message>
        <source>Expand Account Pane</source>
        <translation>توسيع لوحة الحسابات</translation>
    </message>
    <message>
        <source>Rename Alias…</source>
        <translation>إعادة تسمية الاسم المستعار…</translation>
    </message>
    <message>
        <source>Rename Alias</source>
        <translation>إعادة تسمية الاسم المستعار</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>الاسم المستعار</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>حفظ</translation>
    </message>
    <message>
        <source>Aliases are stored only on this Mac. Leave blank to use %@.</source>
        <translation>تُحفظ الأسماء المستعارة على هذا الحاسوب فقط. اتركه فارغًا لاستخدام %@.</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>جارٍ التحديث…</translation>
    </message>
    <message>
        <source>Sync failed</source>
        <translation>فشلت المزامنة</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>محدَّث</translation>
    </message>
    <message>
        <source>Not synced yet</source>
        <translation>لم تتم المزامنة بعد</translation>
    </message>
    <message>
        <source>Offline — cached</source>
        <translation>غير متصل — من الذاكرة المؤقتة</translation>
    </message>
    <message>
        <source>No unread messages</source>
        <translation>لا توجد رسائل غير مقروءة</translation>
    </message>
    <message>
        <source>Unread count: %lld</source>
        <translation>غير المقروءة: %lld</translation>
    </message>
    <message>
        <source>Unread count unavailable</source>
        <translation>عدد الرسائل غير المقروءة غير متاح</translation>
    </message>
    <message>
        <source>Shows mailboxes from all accounts</source>
        <translation>يعرض صناديق البريد من كل الحسابات</translation>
    </message>
    <message>
        <source>Currently selected</source>
        <translation>محدَّد حاليًا</translation>
    </message>
    <message>
        <source>Selects this account</source>
        <translation>يحدد هذا الحساب</translation>
    </message>
    <message>
        <source>同步中…</source>
        <translation>جارٍ المزامنة…</translation>
    </message>
</context>
</TS>
