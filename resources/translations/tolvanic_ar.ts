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
        <translation>‏SOCKS5 يدوي</translation>
    </message>
    <message>
        <source>Manual HTTP</source>
        <translation>‏HTTP يدوي</translation>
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
        <source>Inbox</source>
        <translation>البريد الوارد</translation>
    </message>
    <message>
        <source>Starred</source>
        <translation>المميزة بنجمة</translation>
    </message>
    <message>
        <source>Starred</source>
        <comment>state of one message: it is starred</comment>
        <translation>مميزة بنجمة</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>المرسلة</translation>
    </message>
    <message>
        <source>Sent</source>
        <comment>state of one message: it has been sent</comment>
        <translation>أُرسلت</translation>
    </message>
    <message>
        <source>Drafts</source>
        <translation>المسودات</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>الأرشيف</translation>
    </message>
    <message>
        <source>Archive</source>
        <comment>move the message to the archive</comment>
        <translation>أرشفة</translation>
    </message>
    <message>
        <source>All Mail</source>
        <translation>كل البريد</translation>
    </message>
    <message>
        <source>Junk</source>
        <translation>البريد غير الهام</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>المهملات</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>الحساب</translation>
    </message>
    <message>
        <source>Loading catalog…</source>
        <translation>جارٍ تحميل قائمة المجلدات…</translation>
    </message>
    <message>
        <source>Catalog unavailable (%@)</source>
        <translation>قائمة المجلدات غير متاحة (%@)</translation>
    </message>
    <message>
        <source>Refresh failed — showing cached catalog</source>
        <translation>فشل التحديث — تُعرض قائمة المجلدات المحفوظة</translation>
    </message>
    <message>
        <source>Cached catalog is stale</source>
        <translation>قائمة المجلدات المحفوظة قديمة</translation>
    </message>
    <message>
        <source>Personal namespace inferred (namespace query failed: %@)</source>
        <translation>تم استنتاج مساحة الأسماء الشخصية (فشل استعلام مساحة الأسماء: %@)</translation>
    </message>
    <message>
        <source>Roles resolved by name (special-use enhancement failed: %@)</source>
        <translation>تم تحديد الأدوار بالاسم (فشل تحسين الاستخدام الخاص: %@)</translation>
    </message>
    <message>
        <source>Counts unavailable for %@ (%@)</source>
        <translation>الأعداد غير متاحة لـ %@ (%@)</translation>
    </message>
    <message>
        <source>INBOX missing from server listing; assumed present</source>
        <translation>‏INBOX مفقود من قائمة الخادم؛ يُفترض وجوده</translation>
    </message>
    <message>
        <source>Direct connection</source>
        <translation>اتصال مباشر</translation>
    </message>
    <message>
        <source>Count unavailable</source>
        <translation>العدد غير متاح</translation>
    </message>
    <message>
        <source>%@ — %@</source>
        <translation>%@ — %@</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>غير متصل</translation>
    </message>
    <message>
        <source>authentication required</source>
        <translation>المصادقة مطلوبة</translation>
    </message>
    <message>
        <source>proxy unavailable</source>
        <translation>الوكيل غير متاح</translation>
    </message>
    <message>
        <source>mailbox unavailable</source>
        <translation>صندوق البريد غير متاح</translation>
    </message>
    <message>
        <source>unsupported</source>
        <translation>غير مدعوم</translation>
    </message>
    <message>
        <source>storage failure</source>
        <translation>فشل التخزين</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>أُلغي</translation>
    </message>
    <message>
        <source>account is being deleted</source>
        <translation>جارٍ حذف الحساب</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>خطأ غير معروف</translation>
    </message>
    <message>
        <source>Account %@</source>
        <translation>الحساب %@</translation>
    </message>
    <message>
        <source>New message</source>
        <translation>رسالة جديدة</translation>
    </message>
    <message>
        <source>New Message</source>
        <translation>رسالة جديدة</translation>
    </message>
    <message>
        <source>Mailboxes</source>
        <translation>صناديق البريد</translation>
    </message>
    <message>
        <source>Add an account to see its mailboxes.</source>
        <translation>أضف حسابًا لعرض صناديق بريده.</translation>
    </message>
    <message>
        <source>Shows messages for this mailbox role</source>
        <translation>يعرض رسائل دور صندوق البريد هذا</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>المجلدات</translation>
    </message>
    <message>
        <source>Custom Folders</source>
        <translation>المجلدات المخصصة</translation>
    </message>
    <message>
        <source>Public IP</source>
        <translation>‏IP العام</translation>
    </message>
    <message>
        <source>Detecting…</source>
        <translation>جارٍ الاكتشاف…</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>غير متاح</translation>
    </message>
    <message>
        <source>%@ — folder header (not selectable)</source>
        <translation>‏%@ — عنوان مجلد (غير قابل للتحديد)</translation>
    </message>
    <message>
        <source>Folder header, collapsed</source>
        <translation>عنوان مجلد، مطوي</translation>
    </message>
    <message>
        <source>Folder header, expanded</source>
        <translation>عنوان مجلد، موسّع</translation>
    </message>
    <message>
        <source>Folder header, not selectable</source>
        <translation>عنوان مجلد، غير قابل للتحديد</translation>
    </message>
    <message>
        <source>Group header only; messages cannot be synced from here</source>
        <translation>عنوان مجموعة فقط؛ لا يمكن مزامنة الرسائل من هنا</translation>
    </message>
    <message>
        <source>Unread badge shown</source>
        <translation>شارة غير المقروءة معروضة</translation>
    </message>
    <message>
        <source>No unread count</source>
        <translation>لا يوجد عدد غير مقروء</translation>
    </message>
    <message>
        <source>Selects this mailbox</source>
        <translation>يحدد صندوق البريد هذا</translation>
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
        <source>The window is too narrow to expand the account pane.</source>
        <translation>النافذة ضيقة جدًا لتوسيع لوحة الحسابات.</translation>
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
    <message>
        <source>Syncing…</source>
        <translation>جارٍ المزامنة…</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>جاهز</translation>
    </message>
    <message>
        <source>No accounts</source>
        <translation>لا توجد حسابات</translation>
    </message>
    <message>
        <source>Just synced</source>
        <translation>تمت المزامنة للتو</translation>
    </message>
    <message>
        <source>Offline · cached mail</source>
        <translation>غير متصل · بريد محفوظ</translation>
    </message>
    <message>
        <source>Partially synced</source>
        <translation>تمت المزامنة جزئيًا</translation>
    </message>
    <message>
        <source>Refresh current mailbox</source>
        <translation>تحديث صندوق البريد الحالي</translation>
    </message>
    <message>
        <source>No messages</source>
        <translation>لا توجد رسائل</translation>
    </message>
    <message>
        <source>Select a message</source>
        <translation>اختر رسالة</translation>
    </message>
    <message>
        <source>%@ — Browser</source>
        <translation>‏%@ — المتصفح</translation>
    </message>
    <message>
        <source>Add an account to see its messages.</source>
        <translation>أضف حسابًا لعرض رسائله.</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>العنوان</translation>
    </message>
    <message>
        <source>All</source>
        <translation>الكل</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>رجوع</translation>
    </message>
    <message>
        <source>Browser session closed</source>
        <translation>أُغلقت جلسة المتصفح</translation>
    </message>
    <message>
        <source>Click a link in the mail workspace to reopen.</source>
        <translation>انقر رابطًا في مساحة البريد لإعادة الفتح.</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>تصفية</translation>
    </message>
    <message>
        <source>Filter messages</source>
        <translation>تصفية الرسائل</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>إعادة توجيه</translation>
    </message>
    <message>
        <source>Forward</source>
        <comment>go to the next web page</comment>
        <translation>تقدم</translation>
    </message>
    <message>
        <source>Has Attachments</source>
        <translation>تحتوي على مرفقات</translation>
    </message>
    <message>
        <source>Local cache</source>
        <translation>ذاكرة التخزين المحلية</translation>
    </message>
    <message>
        <source>Newest First</source>
        <translation>الأحدث أولًا</translation>
    </message>
    <message>
        <source>No sync status</source>
        <translation>لا توجد حالة مزامنة</translation>
    </message>
    <message>
        <source>Oldest First</source>
        <translation>الأقدم أولًا</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>تحديث</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>إعادة التحميل</translation>
    </message>
    <message>
        <source>Retry happens automatically on the next link click.</source>
        <translation>تُعاد المحاولة تلقائيًا عند النقر على الرابط التالي.</translation>
    </message>
    <message>
        <source>Search local cache</source>
        <translation>البحث في ذاكرة التخزين المحلية</translation>
    </message>
    <message>
        <source>Search mail</source>
        <translation>البحث في البريد</translation>
    </message>
    <message>
        <source>Sort messages</source>
        <translation>فرز الرسائل</translation>
    </message>
    <message>
        <source>Sort: %@</source>
        <translation>الفرز: %@</translation>
    </message>
    <message>
        <source>Tolvanic</source>
        <translation>Tolvanic</translation>
    </message>
    <message>
        <source>Unread</source>
        <translation>غير مقروءة</translation>
    </message>
    <message>
        <source>Unread</source>
        <comment>state of one message: it has not been read</comment>
        <translation>غير مقروءة</translation>
    </message>
    <message>
        <source>原始邮件的账号已被删除或不可用，无法回复或转发。</source>
        <translation>حُذف حساب الرسالة الأصلية أو أصبح غير متاح، لذا لا يمكن الرد عليها أو إعادة توجيهها.</translation>
    </message>
    <message>
        <source>所选发件账号已被删除或不可用。</source>
        <translation>حُذف حساب الإرسال المحدد أو أصبح غير متاح.</translation>
    </message>
    <message>
        <source>原始邮件账号已删除，无法执行此操作</source>
        <translation>حُذف حساب الرسالة الأصلية؛ هذا الإجراء غير متاح</translation>
    </message>
    <message>
        <source>邮件操作正在进行</source>
        <translation>عملية بريد قيد التنفيذ</translation>
    </message>
    <message>
        <source>准备账号隔离会话</source>
        <translation>تجهيز الجلسة المعزولة للحساب</translation>
    </message>
    <message>
        <source>加载固定指纹配置</source>
        <translation>تحميل ملف البصمة الثابت</translation>
    </message>
    <message>
        <source>启动浏览器与网络环境</source>
        <translation>تشغيل المتصفح وبيئة الشبكة</translation>
    </message>
    <message>
        <source>生成首个页面画面</source>
        <translation>رسم الصفحة الأولى</translation>
    </message>
    <message>
        <source>正在准备隔离浏览器…</source>
        <translation>جارٍ تجهيز المتصفح المعزول…</translation>
    </message>
    <message>
        <source>正在读取会话配置</source>
        <translation>قراءة إعدادات الجلسة</translation>
    </message>
    <message>
        <source>正在加载账号指纹…</source>
        <translation>جارٍ تحميل بصمة الحساب…</translation>
    </message>
    <message>
        <source>会话配置已就绪</source>
        <translation>إعدادات الجلسة جاهزة</translation>
    </message>
    <message>
        <source>正在启动指纹浏览器…</source>
        <translation>جارٍ تشغيل متصفح البصمة…</translation>
    </message>
    <message>
        <source>指纹配置已就绪</source>
        <translation>ملف البصمة جاهز</translation>
    </message>
    <message>
        <source>浏览器已启动，正在准备画面…</source>
        <translation>بدأ المتصفح، جارٍ تجهيز الصفحة…</translation>
    </message>
    <message>
        <source>浏览器环境已就绪</source>
        <translation>بيئة المتصفح جاهزة</translation>
    </message>
    <message>
        <source>正在定位 Python 运行环境…</source>
        <translation>جارٍ تحديد موقع بيئة Python…</translation>
    </message>
    <message>
        <source>正在安装托管的 Python…</source>
        <translation>جارٍ تثبيت Python المُدار…</translation>
    </message>
    <message>
        <source>正在创建虚拟环境…</source>
        <translation>جارٍ إنشاء البيئة الافتراضية…</translation>
    </message>
    <message>
        <source>正在安装 Camoufox 组件…</source>
        <translation>جارٍ تثبيت مكونات المتصفح…</translation>
    </message>
    <message>
        <source>正在下载指纹浏览器（约 300–400MB）…</source>
        <translation>جارٍ تجهيز المتصفح من Chromium الخاص بالنظام…</translation>
    </message>
    <message>
        <source>正在完成安装…</source>
        <translation>جارٍ إنهاء التثبيت…</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>تم</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>قيد التنفيذ</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>في الانتظار</translation>
    </message>
    <message>
        <source>首次画面出现前通常需要几秒，请稍候。</source>
        <translation>تظهر الصفحة الأولى عادةً خلال بضع ثوانٍ. يرجى الانتظار.</translation>
    </message>
    <message>
        <source>已完成 %lld/%lld 项</source>
        <translation>اكتمل %lld من %lld خطوات</translation>
    </message>
    <message>
        <source>浏览器启动进度</source>
        <translation>تقدم تشغيل المتصفح</translation>
    </message>
    <message>
        <source>已完成 %lld 项，%@</source>
        <translation>اكتملت %lld خطوات، %@</translation>
    </message>
    <message>
        <source>首次使用需一次性下载浏览器组件（约 300–400MB）。安装只进行一次，之后直接打开。</source>
        <translation>يُجهَّز المتصفح مرة واحدة عند أول استخدام من Chromium الخاص بالنظام، ولا يُنزَّل أي شيء. بعد ذلك يفتح مباشرة.</translation>
    </message>
    <message>
        <source>Checking the browser components that came with Tolvanic…</source>
        <translation>جارٍ فحص مكونات المتصفح المرفقة مع Tolvanic…</translation>
    </message>
    <message>
        <source>Unpacking the browser components on this computer; nothing is downloaded…</source>
        <translation>جارٍ فك ضغط مكونات المتصفح على هذا الحاسوب؛ لن يُنزَّل أي شيء…</translation>
    </message>
    <message>
        <source>The browser components are ready.</source>
        <translation>مكونات المتصفح جاهزة.</translation>
    </message>
    <message>
        <source>Body</source>
        <translation>نص الرسالة</translation>
    </message>
    <message>
        <source>Choose an account…</source>
        <translation>اختر حسابًا…</translation>
    </message>
    <message>
        <source>From</source>
        <translation>من</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>إرسال</translation>
    </message>
    <message>
        <source>Sending…</source>
        <translation>جارٍ الإرسال…</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>الموضوع</translation>
    </message>
    <message>
        <source>To</source>
        <translation>إلى</translation>
    </message>
    <message>
        <source>name@example.com</source>
        <translation>name@example.com</translation>
    </message>
    <message>
        <source>Reset Browser Identity</source>
        <translation>إعادة تعيين هوية المتصفح</translation>
    </message>
    <message>
        <source>删除 %@ 的浏览器本地数据（Cookie/登录态）与指纹预设。该账号的邮件数据不受影响。</source>
        <translation>يحذف بيانات المتصفح المحلية لـ %@ (ملفات تعريف الارتباط وجلسات تسجيل الدخول) وإعداد البصمة المسبق. لا يتأثر بريد الحساب.</translation>
    </message>
    <message>
        <source>Reset “%@”</source>
        <translation>إعادة تعيين “%@”</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>الحالة</translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation>غير مثبّت</translation>
    </message>
    <message>
        <source>组件将在首次点击邮件链接时自动下载安装。</source>
        <translation>يستخدم Tolvanic متصفح Chromium الخاص بالنظام ولا ينزّل شيئًا؛ تُجهَّز بيئة المتصفح عند فتح أول رابط من رسالة بريد.</translation>
    </message>
    <message>
        <source>Python</source>
        <translation>Python</translation>
    </message>
    <message>
        <source>Camoufox source</source>
        <translation>مصدر Camoufox</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>تاريخ التثبيت</translation>
    </message>
    <message>
        <source>Reinstall Components</source>
        <translation>إعادة تثبيت المكونات</translation>
    </message>
    <message>
        <source>Reinstalling…</source>
        <translation>جارٍ إعادة التثبيت…</translation>
    </message>
    <message>
        <source>Browser Identities</source>
        <translation>هويات المتصفح</translation>
    </message>
    <message>
        <source>每个账号的浏览器身份（Cookie、登录态、指纹）独立保存。重置后下次打开链接将生成全新身份。</source>
        <translation>يحتفظ كل حساب بهوية متصفح خاصة به (ملفات تعريف الارتباط، جلسات تسجيل الدخول، البصمة). بعد إعادة التعيين، ينشئ الرابط التالي الذي يُفتح هوية جديدة تمامًا.</translation>
    </message>
    <message>
        <source>Reset…</source>
        <translation>إعادة تعيين…</translation>
    </message>
    <message>
        <source>No email accounts.</source>
        <translation>لا توجد حسابات بريد.</translation>
    </message>
    <message>
        <source>Browser Runtime</source>
        <translation>بيئة تشغيل المتصفح</translation>
    </message>
    <message>
        <source>Type: %@</source>
        <translation>النوع: %@</translation>
    </message>
    <message>
        <source>Managed by subscription. Edit the subscription URL to change nodes.</source>
        <translation>يُدار بواسطة الاشتراك. عدّل عنوان URL للاشتراك لتغيير العقد.</translation>
    </message>
    <message>
        <source>Imported Clash Profile</source>
        <translation>ملف Clash مستورد</translation>
    </message>
    <message>
        <source>Delete “%@”? This cannot be undone.</source>
        <translation>حذف “%@”؟ لا يمكن التراجع عن ذلك.</translation>
    </message>
    <message>
        <source>Affected account count: %lld. Mail syncing will stop for every account listed below until it is rebound:</source>
        <translation>عدد الحسابات المتأثرة: %lld. ستتوقف مزامنة البريد لكل حساب مدرج أدناه حتى يُعاد ربطه:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>إضافة</translation>
    </message>
    <message>
        <source>Add Clash Subscription</source>
        <translation>إضافة اشتراك Clash</translation>
    </message>
    <message>
        <source>Import Clash YAML File…</source>
        <translation>استيراد ملف Clash YAML…</translation>
    </message>
    <message>
        <source>Add Manual SOCKS Node</source>
        <translation>إضافة عقدة SOCKS يدوية</translation>
    </message>
    <message>
        <source>Add Email Account</source>
        <translation>إضافة حساب بريد</translation>
    </message>
    <message>
        <source>Switch subscription's active node now</source>
        <translation>تبديل العقدة النشطة للاشتراك الآن</translation>
    </message>
    <message>
        <source>Node Rotation Settings</source>
        <translation>إعدادات تدوير العقد</translation>
    </message>
    <message>
        <source>Select an item from the sidebar</source>
        <translation>اختر عنصرًا من الشريط الجانبي</translation>
    </message>
    <message>
        <source>Delete Proxy Profile</source>
        <translation>حذف ملف تعريف الوكيل</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Proxy Profile Error</source>
        <translation>خطأ في ملف تعريف الوكيل</translation>
    </message>
    <message>
        <source>Delete Account…</source>
        <translation>حذف الحساب…</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>حذف الحساب</translation>
    </message>
    <message>
        <source>Delete the account “%@”? Its cached mail and saved password are removed from this computer. The mailbox on the server is not changed.</source>
        <translation>حذف الحساب “%@”؟ ستُزال رسائله المخزنة مؤقتًا وكلمة مروره المحفوظة من هذا الحاسوب. لن يتغير صندوق البريد على الخادم.</translation>
    </message>
    <message>
        <source>The account could not be deleted (%@). Please try again.</source>
        <translation>تعذّر حذف الحساب (%@). يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>حسنًا</translation>
    </message>
    <message>
        <source>Reload File</source>
        <translation>إعادة تحميل الملف</translation>
    </message>
    <message>
        <source>Refresh Nodes</source>
        <translation>تحديث العقد</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>حذف…</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>المظهر</translation>
    </message>
    <message>
        <source>Choose how Tolvanic looks across mail, settings, and browser windows.</source>
        <translation>اختر مظهر Tolvanic في نوافذ البريد والإعدادات والمتصفح.</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>السمة</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>التشخيص</translation>
    </message>
    <message>
        <source>Refresh diagnostics</source>
        <translation>تحديث التشخيص</translation>
    </message>
    <message>
        <source>Loading diagnostics…</source>
        <translation>جارٍ تحميل التشخيص…</translation>
    </message>
    <message>
        <source>No accounts configured.</source>
        <translation>لم يتم إعداد أي حسابات.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>عام</translation>
    </message>
    <message>
        <source>Proxy Profiles</source>
        <translation>ملفات تعريف الوكيل</translation>
    </message>
    <message>
        <source>Clash Profiles</source>
        <translation>ملفات Clash</translation>
    </message>
    <message>
        <source>Manual SOCKS Nodes</source>
        <translation>عقد SOCKS اليدوية</translation>
    </message>
    <message>
        <source>Email Accounts</source>
        <translation>حسابات البريد</translation>
    </message>
    <message>
        <source>SOCKS5 Node</source>
        <translation>عقدة SOCKS5</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>الاسم</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>المضيف</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>المنفذ</translation>
    </message>
    <message>
        <source>Username (optional)</source>
        <translation>اسم المستخدم (اختياري)</translation>
    </message>
    <message>
        <source>Password (optional)</source>
        <translation>كلمة المرور (اختيارية)</translation>
    </message>
    <message>
        <source>Clash Profile</source>
        <translation>ملف Clash</translation>
    </message>
    <message>
        <source>Configuration File</source>
        <translation>ملف الإعداد</translation>
    </message>
    <message>
        <source>Tolvanic keeps an app-managed copy of the imported YAML file.</source>
        <translation>يحتفظ Tolvanic بنسخة يديرها التطبيق من ملف YAML المستورد.</translation>
    </message>
    <message>
        <source>Subscription URL</source>
        <translation>عنوان URL للاشتراك</translation>
    </message>
    <message>
        <source>Last Updated</source>
        <translation>آخر تحديث</translation>
    </message>
    <message>
        <source>Node configuration is refreshed automatically after 24 hours.</source>
        <translation>يتم تحديث إعدادات العقد تلقائيًا بعد 24 ساعة.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>أبدًا</translation>
    </message>
    <message>
        <source>Node count: %lld</source>
        <translation>عدد العقد: %lld</translation>
    </message>
    <message>
        <source>No nodes found in this file.</source>
        <translation>لم يتم العثور على عقد في هذا الملف.</translation>
    </message>
    <message>
        <source>No nodes. Click Refresh to download.</source>
        <translation>لا توجد عقد. انقر على تحديث للتنزيل.</translation>
    </message>
    <message>
        <source>Test latency</source>
        <translation>اختبار زمن الاستجابة</translation>
    </message>
    <message>
        <source>%@ port must be between 1 and 65535.</source>
        <translation>يجب أن يكون منفذ %@ بين 1 و65535.</translation>
    </message>
    <message>
        <source>%@ — %@ · %@ · %@</source>
        <translation>%@ — %@ · %@ · %@</translation>
    </message>
    <message>
        <source>%@, %@</source>
        <translation>%@، %@</translation>
    </message>
    <message>
        <source>%@: %@</source>
        <translation>%@: %@</translation>
    </message>
    <message>
        <source>(No Subject)</source>
        <translation>(بلا موضوع)</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>(غير معروف)</translation>
    </message>
    <message>
        <source>AOL Mail</source>
        <translation>AOL Mail</translation>
    </message>
    <message>
        <source>Duplicate Email Address</source>
        <translation>عنوان بريد إلكتروني مكرر</translation>
    </message>
    <message>
        <source>Account is being deleted</source>
        <translation>جارٍ حذف الحساب</translation>
    </message>
    <message>
        <source>Account saved, but the embedded browser could not switch to the current connection: %@</source>
        <translation>تم حفظ الحساب، لكن المتصفح المدمج لم يتمكن من التبديل إلى الاتصال الحالي: %@</translation>
    </message>
    <message>
        <source>Accounts are permanently bound to their node. While rotation is on, the profile has one active node: only accounts bound to it send and receive mail, and rotation moves it between the nodes accounts are bound to. With rotation off, every account connects through its own node.</source>
        <translation>الحسابات مرتبطة بعقدتها بشكل دائم. ما دام التدوير مفعّلًا، يكون للملف عقدة نشطة واحدة: لا ترسل البريد وتستقبله إلا الحسابات المرتبطة بها، وينقلها التدوير بين العقد التي ترتبط بها الحسابات. وحين يكون التدوير متوقفًا، يتصل كل حساب عبر عقدته الخاصة.</translation>
    </message>
    <message>
        <source>Active node</source>
        <translation>العقدة النشطة</translation>
    </message>
    <message>
        <source>Active node: %@</source>
        <translation>العقدة النشطة: %@</translation>
    </message>
    <message>
        <source>Add a Clash subscription or YAML profile in Proxy Profiles first.</source>
        <translation>أضف أولًا اشتراك Clash أو ملف YAML في ملفات تعريف الوكيل.</translation>
    </message>
    <message>
        <source>Add a manual node in Proxy Profiles first.</source>
        <translation>أضف أولًا عقدة يدوية في ملفات تعريف الوكيل.</translation>
    </message>
    <message>
        <source>An account already uses this email address. Open the existing account to edit it, or cancel and choose a different address.</source>
        <translation>يستخدم حساب عنوان البريد الإلكتروني هذا بالفعل. افتح الحساب الموجود لتعديله، أو ألغِ واختر عنوانًا آخر.</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>أي عقدة</translation>
    </message>
    <message>
        <source>App Password</source>
        <translation>كلمة مرور التطبيق</translation>
    </message>
    <message>
        <source>App Password is required.</source>
        <translation>كلمة مرور التطبيق مطلوبة.</translation>
    </message>
    <message>
        <source>App password help</source>
        <translation>مساعدة بشأن كلمة مرور التطبيق</translation>
    </message>
    <message>
        <source>App password imported. Save Account will verify Gmail IMAP and SMTP access.</source>
        <translation>تم استيراد كلمة مرور التطبيق. سيتحقق «حفظ الحساب» من الوصول إلى IMAP وSMTP في Gmail.</translation>
    </message>
    <message>
        <source>App passwords require 2-Step Verification. Some organization accounts and accounts with Advanced Protection cannot create them. Changing your Google password revokes existing app passwords.</source>
        <translation>تتطلب كلمات مرور التطبيقات التحقق بخطوتين. لا يمكن لبعض حسابات المؤسسات والحسابات ذات الحماية المتقدمة إنشاؤها. يؤدي تغيير كلمة مرور Google إلى إلغاء كلمات مرور التطبيقات الحالية.</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>المرفقات</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>المصادقة</translation>
    </message>
    <message>
        <source>Body load failed</source>
        <translation>فشل تحميل المحتوى</translation>
    </message>
    <message>
        <source>Body unavailable offline</source>
        <translation>المحتوى غير متاح دون اتصال</translation>
    </message>
    <message>
        <source>Bound node</source>
        <translation>العقدة المرتبطة</translation>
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
        <translation>عقدة Clash</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>إغلاق علامة التبويب</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>الاتصال</translation>
    </message>
    <message>
        <source>Server Settings</source>
        <translation>إعدادات الخادم</translation>
    </message>
    <message>
        <source>Conversation, message count: %lld</source>
        <translation>محادثة، عدد الرسائل: %lld</translation>
    </message>
    <message>
        <source>Could not open the account browser: %@</source>
        <translation>تعذّر فتح متصفح الحساب: %@</translation>
    </message>
    <message>
        <source>Custom / Other</source>
        <translation>مخصص / آخر</translation>
    </message>
    <message>
        <source>Detected %@. Server settings were filled in automatically.</source>
        <translation>تم التعرّف على %@. تمت تعبئة إعدادات الخادم تلقائيًا.</translation>
    </message>
    <message>
        <source>Direct · real IP</source>
        <translation>مباشر · IP الحقيقي</translation>
    </message>
    <message>
        <source>Earlier</source>
        <translation>سابقًا</translation>
    </message>
    <message>
        <source>Edit Existing Account</source>
        <translation>تعديل الحساب الموجود</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Email Address</source>
        <translation>عنوان البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Email Provider</source>
        <translation>مزوّد البريد</translation>
    </message>
    <message>
        <source>Enable scheduled rotation</source>
        <translation>تفعيل التدوير المجدول</translation>
    </message>
    <message>
        <source>Enter a valid interval in minutes.</source>
        <translation>أدخل فاصلًا زمنيًا صالحًا بالدقائق.</translation>
    </message>
    <message>
        <source>Enter code %@ in the Microsoft page, then return here.</source>
        <translation>أدخل الرمز %@ في صفحة Microsoft، ثم عُد إلى هنا.</translation>
    </message>
    <message>
        <source>Failed to reload configuration file: %@</source>
        <translation>فشلت إعادة تحميل ملف الإعداد: %@</translation>
    </message>
    <message>
        <source>Failed: %@</source>
        <translation>فشل: %@</translation>
    </message>
    <message>
        <source>the mail server could not be reached</source>
        <translation>تعذّر الوصول إلى خادم البريد</translation>
    </message>
    <message>
        <source>the connection to the mail server broke off</source>
        <translation>انقطع الاتصال بخادم البريد</translation>
    </message>
    <message>
        <source>a recipient's address is not valid</source>
        <translation>عنوان أحد المستلمين غير صالح</translation>
    </message>
    <message>
        <source>no secure connection to the mail server</source>
        <translation>لا يوجد اتصال آمن بخادم البريد</translation>
    </message>
    <message>
        <source>the message is larger than the mail server accepts</source>
        <translation>الرسالة أكبر مما يقبله خادم البريد</translation>
    </message>
    <message>
        <source>the message could not be prepared for sending</source>
        <translation>تعذّر تجهيز الرسالة للإرسال</translation>
    </message>
    <message>
        <source>the mail server asked to try later (%@)</source>
        <translation>طلب خادم البريد المحاولة لاحقًا (%@)</translation>
    </message>
    <message>
        <source>the mail server refused the message (%@)</source>
        <translation>رفض خادم البريد الرسالة (%@)</translation>
    </message>
    <message>
        <source>the account was being saved</source>
        <translation>كان الحساب قيد الحفظ</translation>
    </message>
    <message>
        <source>the account or its proxy profile is gone</source>
        <translation>الحساب أو ملف الوكيل الخاص به لم يعد موجودًا</translation>
    </message>
    <message>
        <source>the account's proxy node is not the active one</source>
        <translation>عقدة الوكيل الخاصة بالحساب ليست العقدة النشطة</translation>
    </message>
    <message>
        <source>the account has no route to its servers</source>
        <translation>لا يوجد للحساب مسار إلى خوادمه</translation>
    </message>
    <message>
        <source>Microsoft sign-in needs renewing — sign in again in the account's settings</source>
        <translation>يجب تجديد تسجيل الدخول إلى Microsoft — سجّل الدخول مجددًا في إعدادات الحساب</translation>
    </message>
    <message>
        <source>the queued message can no longer be read</source>
        <translation>لم تعد الرسالة المنتظرة قابلة للقراءة</translation>
    </message>
    <message>
        <source>the connection ended as the server was taking the message — it may have been sent</source>
        <translation>انقطع الاتصال بينما كان الخادم يستلم الرسالة — ربما أُرسلت</translation>
    </message>
    <message>
        <source>sending was cut short when the program quit — it may have been sent</source>
        <translation>انقطع الإرسال عند إغلاق البرنامج — ربما أُرسلت</translation>
    </message>
    <message>
        <source>Waiting for node “%@” to become active</source>
        <translation>بانتظار أن تصبح العقدة „%@“ نشطة</translation>
    </message>
    <message>
        <source>Waiting for the account's proxy node to become active</source>
        <translation>بانتظار أن تصبح عقدة الوكيل الخاصة بالحساب نشطة</translation>
    </message>
    <message>
        <source>Waiting: sign-in refused — check the password in the account's settings</source>
        <translation>في الانتظار: رُفض تسجيل الدخول — تحقق من كلمة المرور في إعدادات الحساب</translation>
    </message>
    <message>
        <source>Waiting for proxy “%@”</source>
        <translation>بانتظار الوكيل „%@“</translation>
    </message>
    <message>
        <source>Waiting to try again: %@</source>
        <translation>بانتظار محاولة أخرى: %@</translation>
    </message>
    <message>
        <source>%1$@ — next try at %2$@</source>
        <translation>‏%1$@ — المحاولة التالية في %2$@</translation>
    </message>
    <message>
        <source>Fastmail</source>
        <translation>Fastmail</translation>
    </message>
    <message>
        <source>Fetching this body is not supported yet.</source>
        <translation>جلب هذا المحتوى غير مدعوم بعد.</translation>
    </message>
    <message>
        <source>Filter: Has Attachments</source>
        <translation>التصفية: بها مرفقات</translation>
    </message>
    <message>
        <source>Filter: Starred</source>
        <translation>التصفية: المميزة بنجمة</translation>
    </message>
    <message>
        <source>Filter: Unread</source>
        <translation>التصفية: غير المقروءة</translation>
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
        <translation>رفض Gmail تسجيل الدخول. أنشئ كلمة مرور تطبيق من Google في متصفح الحساب. لا تعمل كلمات مرور Google العادية. إذا غيّرت كلمة مرور Google فأنشئ كلمة مرور تطبيق جديدة. قد تتطلب حسابات المؤسسات أيضًا موافقة المسؤول على IMAP.</translation>
    </message>
    <message>
        <source>Gmail requires a Google app password here. Set it up in this account's fingerprint browser using the selected connection.</source>
        <translation>يتطلب Gmail هنا كلمة مرور تطبيق من Google. أعدّها في متصفح البصمة لهذا الحساب عبر الاتصال المحدد.</translation>
    </message>
    <message>
        <source>Google security settings</source>
        <translation>إعدادات أمان Google</translation>
    </message>
    <message>
        <source>Has attachments</source>
        <translation>بها مرفقات</translation>
    </message>
    <message>
        <source>How to generate an Application-Specific Password</source>
        <translation>كيفية إنشاء كلمة مرور خاصة بالتطبيق</translation>
    </message>
    <message>
        <source>IMAP Host</source>
        <translation>خادم IMAP</translation>
    </message>
    <message>
        <source>IMAP Port</source>
        <translation>منفذ IMAP</translation>
    </message>
    <message>
        <source>IMAP Security</source>
        <translation>أمان IMAP</translation>
    </message>
    <message>
        <source>INBOX missing from base LIST (normalized entry added)</source>
        <translation>‏INBOX مفقود من LIST الأساسية (أُضيف إدخال موحّد)</translation>
    </message>
    <message>
        <source>Import selected app password</source>
        <translation>استيراد كلمة مرور التطبيق المحددة</translation>
    </message>
    <message>
        <source>Interval (minutes)</source>
        <translation>الفاصل الزمني (دقائق)</translation>
    </message>
    <message>
        <source>Leave blank to keep current password</source>
        <translation>اتركه فارغًا للإبقاء على كلمة المرور الحالية</translation>
    </message>
    <message>
        <source>Load more messages</source>
        <translation>تحميل مزيد من الرسائل</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>جارٍ التحميل</translation>
    </message>
    <message>
        <source>Loading message...</source>
        <translation>جارٍ تحميل الرسالة…</translation>
    </message>
    <message>
        <source>Loading messages…</source>
        <translation>جارٍ تحميل الرسائل…</translation>
    </message>
    <message>
        <source>Loading message…</source>
        <translation>جارٍ تحميل الرسالة…</translation>
    </message>
    <message>
        <source>Loading more messages…</source>
        <translation>جارٍ تحميل مزيد من الرسائل…</translation>
    </message>
    <message>
        <source>Local storage failed</source>
        <translation>فشل التخزين المحلي</translation>
    </message>
    <message>
        <source>Mail.com</source>
        <translation>Mail.com</translation>
    </message>
    <message>
        <source>Mailbox unavailable</source>
        <translation>صندوق البريد غير متاح</translation>
    </message>
    <message>
        <source>Message count: %lld</source>
        <translation>عدد الرسائل: %lld</translation>
    </message>
    <message>
        <source>Opens the message</source>
        <translation>يفتح الرسالة</translation>
    </message>
    <message>
        <source>Message update failed: %@. Please try again.</source>
        <translation>فشل تحديث الرسالة: %@. يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>Message update failed: %@.</source>
        <translation>فشل تحديث الرسالة: %@.</translation>
    </message>
    <message>
        <source>Not marked as read: %@. The message stays unread.</source>
        <translation>لم تُعلَّم كمقروءة: %@. تبقى الرسالة غير مقروءة.</translation>
    </message>
    <message>
        <source>The message could not be marked as read on the server and stays unread.</source>
        <translation>تعذّر تعليم الرسالة كمقروءة على الخادم، وتبقى غير مقروءة.</translation>
    </message>
    <message>
        <source>Message not downloaded</source>
        <translation>لم يتم تنزيل الرسالة</translation>
    </message>
    <message>
        <source>Messages unavailable</source>
        <translation>الرسائل غير متاحة</translation>
    </message>
    <message>
        <source>Microsoft OAuth</source>
        <translation>Microsoft OAuth</translation>
    </message>
    <message>
        <source>Microsoft OAuth is unavailable in this build.</source>
        <translation>‏Microsoft OAuth غير متاح في هذا الإصدار.</translation>
    </message>
    <message>
        <source>Microsoft code: %@</source>
        <translation>رمز Microsoft: %@</translation>
    </message>
    <message>
        <source>Microsoft sign-in cancelled.</source>
        <translation>أُلغي تسجيل الدخول إلى Microsoft.</translation>
    </message>
    <message>
        <source>Microsoft sign-in complete.</source>
        <translation>اكتمل تسجيل الدخول إلى Microsoft.</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>الوضع</translation>
    </message>
    <message>
        <source>NAMESPACE query failed: %@</source>
        <translation>فشل استعلام NAMESPACE: %@</translation>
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
        <translation>لا يوجد محتوى محفوظ بعد — أعد المحاولة عند عودة الاتصال.</translation>
    </message>
    <message>
        <source>No cached messages to show.</source>
        <translation>لا توجد رسائل محفوظة لعرضها.</translation>
    </message>
    <message>
        <source>This message is too large or too deeply nested to show in full; part of it is left out.</source>
        <translation>هذه الرسالة كبيرة جدًا أو متداخلة بعمق شديد فلا يمكن عرضها كاملة؛ حُذف جزء منها.</translation>
    </message>
    <message>
        <source>This message is shown as text: Tolvanic's message preparer could not be started.</source>
        <translation>تُعرض هذه الرسالة نصًا: تعذّر تشغيل مُجهِّز الرسائل في Tolvanic.</translation>
    </message>
    <message>
        <source>This message is shown as text: preparing it took longer than allowed.</source>
        <translation>تُعرض هذه الرسالة نصًا: استغرق تجهيزها وقتًا أطول من المسموح.</translation>
    </message>
    <message>
        <source>This message is shown as text: preparing it failed.</source>
        <translation>تُعرض هذه الرسالة نصًا: فشل تجهيزها.</translation>
    </message>
    <message>
        <source>This message is still being prepared; its text is shown meanwhile.</source>
        <translation>لا تزال هذه الرسالة قيد التجهيز؛ يُعرض نصها في الأثناء.</translation>
    </message>
    <message>
        <source>No content available</source>
        <translation>لا يوجد محتوى متاح</translation>
    </message>
    <message>
        <source>No messages in the outbox</source>
        <translation>لا توجد رسائل في البريد الصادر</translation>
    </message>
    <message>
        <source>No profile selected</source>
        <translation>لم يتم تحديد ملف تعريف</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>العقدة</translation>
    </message>
    <message>
        <source>Node Rotation — %@</source>
        <translation>تدوير العقد — %@</translation>
    </message>
    <message>
        <source>Node rotated.</source>
        <translation>تم تبديل العقدة.</translation>
    </message>
    <message>
        <source>Not supported yet</source>
        <translation>غير مدعوم بعد</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>غير متصل</translation>
    </message>
    <message>
        <source>Offline — showing cached messages</source>
        <translation>غير متصل — تُعرض الرسائل المحفوظة</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>فتح</translation>
    </message>
    <message>
        <source>Open Google's App Passwords page in this account's fingerprint browser before importing.</source>
        <translation>افتح صفحة كلمات مرور التطبيقات من Google في متصفح البصمة لهذا الحساب قبل الاستيراد.</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation>فتح الرابط</translation>
    </message>
    <message>
        <source>Open Microsoft sign-in page</source>
        <translation>فتح صفحة تسجيل الدخول إلى Microsoft</translation>
    </message>
    <message>
        <source>Open Proxy Settings</source>
        <translation>فتح إعدادات الوكيل</translation>
    </message>
    <message>
        <source>Open Settings to Re-authenticate</source>
        <translation>فتح الإعدادات لإعادة المصادقة</translation>
    </message>
    <message>
        <source>Open Zoho App Password settings</source>
        <translation>فتح إعدادات كلمات مرور التطبيقات في Zoho</translation>
    </message>
    <message>
        <source>Open this account's fingerprint browser and select the generated app password before importing.</source>
        <translation>افتح متصفح البصمة لهذا الحساب وحدد كلمة مرور التطبيق المُنشأة قبل الاستيراد.</translation>
    </message>
    <message>
        <source>Opening the account fingerprint browser…</source>
        <translation>جارٍ فتح متصفح البصمة للحساب…</translation>
    </message>
    <message>
        <source>Organization/custom-domain defaults use Zoho's US data-center servers. If your account is hosted in another data center, enter the exact IMAP and SMTP servers shown in Zoho Mail.</source>
        <translation>تستخدم الإعدادات الافتراضية للمؤسسات والنطاقات المخصصة خوادم مركز بيانات Zoho في الولايات المتحدة. إذا كان حسابك مستضافًا في مركز بيانات آخر، فأدخل خادمي IMAP وSMTP كما يعرضهما Zoho Mail تمامًا.</translation>
    </message>
    <message>
        <source>Outbox</source>
        <translation>البريد الصادر</translation>
    </message>
    <message>
        <source>Outlook / Hotmail</source>
        <translation>Outlook / Hotmail</translation>
    </message>
    <message>
        <source>Outlook.com accounts must also have IMAP enabled in Outlook.com under Settings → Mail → Forwarding and IMAP.</source>
        <translation>يجب أيضًا تفعيل IMAP لحسابات Outlook.com في Outlook.com من الإعدادات ← البريد ← إعادة التوجيه وIMAP.</translation>
    </message>
    <message>
        <source>Partially synced — account progress: %1$lld/%2$lld</source>
        <translation>تمت المزامنة جزئيًا — تقدم الحسابات: %1$lld/%2$lld</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>كلمة المرور</translation>
    </message>
    <message>
        <source>Password / App Password</source>
        <translation>كلمة المرور / كلمة مرور التطبيق</translation>
    </message>
    <message>
        <source>Personal and free accounts use the standard Zoho servers. Organization/custom-domain accounts should select the organization preset; non-US accounts may need their regional servers.</source>
        <translation>تستخدم الحسابات الشخصية والمجانية خوادم Zoho القياسية. يجب على حسابات المؤسسات والنطاقات المخصصة اختيار إعداد المؤسسات؛ وقد تحتاج الحسابات خارج الولايات المتحدة إلى خوادمها الإقليمية.</translation>
    </message>
    <message>
        <source>Plain</source>
        <translation>بدون تشفير</translation>
    </message>
    <message>
        <source>Preparing the account network route…</source>
        <translation>جارٍ تجهيز مسار الشبكة للحساب…</translation>
    </message>
    <message>
        <source>Proxy unavailable</source>
        <translation>الوكيل غير متاح</translation>
    </message>
    <message>
        <source>QQ Mail / Foxmail</source>
        <translation>QQ Mail / Foxmail</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>في قائمة الانتظار</translation>
    </message>
    <message>
        <source>Re-authentication required</source>
        <translation>إعادة المصادقة مطلوبة</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>مقروءة</translation>
    </message>
    <message>
        <source>Reading or writing the local cache failed.</source>
        <translation>فشلت القراءة من ذاكرة التخزين المحلية أو الكتابة إليها.</translation>
    </message>
    <message>
        <source>Refresh failed</source>
        <translation>فشل التحديث</translation>
    </message>
    <message>
        <source>Refresh failed (%@)</source>
        <translation>فشل التحديث (%@)</translation>
    </message>
    <message>
        <source>Refreshing this mailbox is not supported yet</source>
        <translation>تحديث صندوق البريد هذا غير مدعوم بعد</translation>
    </message>
    <message>
        <source>Remote update failed — showing the cached body.</source>
        <translation>فشل التحديث من الخادم — يُعرض المحتوى المحفوظ.</translation>
    </message>
    <message>
        <source>Remote update failed — showing the cached body. (%@)</source>
        <translation>فشل التحديث من الخادم — يُعرض المحتوى المحفوظ. (%@)</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>رد</translation>
    </message>
    <message>
        <source>Reply All</source>
        <translation>الرد على الكل</translation>
    </message>
    <message>
        <source>Requesting a Microsoft sign-in code…</source>
        <translation>جارٍ طلب رمز تسجيل الدخول من Microsoft…</translation>
    </message>
    <message>
        <source>Response</source>
        <translation>الرد</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>إعادة المحاولة</translation>
    </message>
    <message>
        <source>Retry loading body</source>
        <translation>إعادة محاولة تحميل المحتوى</translation>
    </message>
    <message>
        <source>Rotate Now</source>
        <translation>التدوير الآن</translation>
    </message>
    <message>
        <source>Rotation disabled.</source>
        <translation>تم تعطيل التدوير.</translation>
    </message>
    <message>
        <source>Rotation enabled.</source>
        <translation>تم تفعيل التدوير.</translation>
    </message>
    <message>
        <source>SMTP Host</source>
        <translation>خادم SMTP</translation>
    </message>
    <message>
        <source>SMTP Port</source>
        <translation>منفذ SMTP</translation>
    </message>
    <message>
        <source>SMTP Security</source>
        <translation>أمان SMTP</translation>
    </message>
    <message>
        <source>SPECIAL-USE enhancement failed: %@</source>
        <translation>فشل تحسين SPECIAL-USE: %@</translation>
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
        <translation>فشل STATUS لصندوق البريد %@: %@</translation>
    </message>
    <message>
        <source>Save Account</source>
        <translation>حفظ الحساب</translation>
    </message>
    <message>
        <source>Select a proxy profile before opening the account browser.</source>
        <translation>اختر ملف تعريف وكيل قبل فتح متصفح الحساب.</translation>
    </message>
    <message>
        <source>Select only the generated 16-character app password in the browser, then import again. You can also type it into the App Password field.</source>
        <translation>حدد في المتصفح كلمة مرور التطبيق المُنشأة المكونة من 16 حرفًا فقط، ثم استورد مرة أخرى. يمكنك أيضًا كتابتها في حقل كلمة مرور التطبيق.</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>اختر…</translation>
    </message>
    <message>
        <source>Set up Gmail in fingerprint browser</source>
        <translation>إعداد Gmail في متصفح البصمة</translation>
    </message>
    <message>
        <source>Showing cached messages.</source>
        <translation>تُعرض الرسائل المحفوظة.</translation>
    </message>
    <message>
        <source>Showing cached results — update failed (%@)</source>
        <translation>تُعرض النتائج المحفوظة — فشل التحديث (%@)</translation>
    </message>
    <message>
        <source>Sign in with Microsoft</source>
        <translation>تسجيل الدخول عبر Microsoft</translation>
    </message>
    <message>
        <source>Sign in with this mailbox's Google account, enable 2-Step Verification, and create an app password named Tolvanic. Select the generated 16-character password, then return here to import it.</source>
        <translation>سجّل الدخول بحساب Google الخاص بصندوق البريد هذا، وفعّل التحقق بخطوتين، وأنشئ كلمة مرور تطبيق باسم Tolvanic. حدد كلمة المرور المُنشأة المكونة من 16 حرفًا، ثم عُد إلى هنا لاستيرادها.</translation>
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
        <translation>إيقاف التحميل</translation>
    </message>
    <message>
        <source>Synced</source>
        <translation>تمت المزامنة</translation>
    </message>
    <message>
        <source>The account credentials are no longer valid.</source>
        <translation>لم تعد بيانات اعتماد الحساب صالحة.</translation>
    </message>
    <message>
        <source>The browser did not respond. Finish any open Google dialog and try importing again.</source>
        <translation>لم يستجب المتصفح. أكمل أي مربع حوار مفتوح من Google وحاول الاستيراد مرة أخرى.</translation>
    </message>
    <message>
        <source>The local proxy tunnel is not reachable.</source>
        <translation>نفق الوكيل المحلي غير قابل للوصول.</translation>
    </message>
    <message>
        <source>The mailbox is missing or not selectable on the server.</source>
        <translation>صندوق البريد مفقود على الخادم أو لا يمكن تحديده.</translation>
    </message>
    <message>
        <source>The message viewer could not be loaded.</source>
        <translation>تعذّر تحميل عارض الرسائل.</translation>
    </message>
    <message>
        <source>The operation was aborted because the account is being deleted.</source>
        <translation>أُلغيت العملية لأنه يجري حذف الحساب.</translation>
    </message>
    <message>
        <source>The selected account proxy is not a usable SOCKS5 route for Microsoft sign-in.</source>
        <translation>وكيل الحساب المحدد ليس مسار SOCKS5 صالحًا لتسجيل الدخول إلى Microsoft.</translation>
    </message>
    <message>
        <source>This address was not recognized. Choose its provider to fill in the server settings, or choose Custom / Other to enter them manually.</source>
        <translation>لم يتم التعرّف على هذا العنوان. اختر مزوّده لتعبئة إعدادات الخادم، أو اختر «مخصص / آخر» لإدخالها يدويًا.</translation>
    </message>
    <message>
        <source>To %@</source>
        <translation>إلى %@</translation>
    </message>
    <message>
        <source>To: %@</source>
        <translation>إلى: %@</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>اليوم</translation>
    </message>
    <message>
        <source>Tolvanic uses its built-in Microsoft application registration. Sign in with your own Microsoft account.</source>
        <translation>يستخدم Tolvanic تسجيل التطبيق المدمج لدى Microsoft. سجّل الدخول بحساب Microsoft الخاص بك.</translation>
    </message>
    <message>
        <source>Tolvanic's embedded browser is unavailable.</source>
        <translation>متصفح Tolvanic المدمج غير متاح.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>حاول مرة أخرى</translation>
    </message>
    <message>
        <source>Unable to save account. Please try again.</source>
        <translation>تعذّر حفظ الحساب. يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>Unknown browser error.</source>
        <translation>خطأ غير معروف في المتصفح.</translation>
    </message>
    <message>
        <source>Unknown recipient</source>
        <translation>مستلم غير معروف</translation>
    </message>
    <message>
        <source>Updating message</source>
        <translation>جارٍ تحديث الرسالة</translation>
    </message>
    <message>
        <source>Message header</source>
        <translation>ترويسة الرسالة</translation>
    </message>
    <message>
        <source>Use a Zoho Application-Specific Password here, not your regular Zoho account password. Enter the generated password without spaces. Zoho IMAP access must also be enabled.</source>
        <translation>استخدم هنا كلمة مرور خاصة بالتطبيق من Zoho، لا كلمة مرور حساب Zoho العادية. أدخل كلمة المرور المُنشأة بدون مسافات. يجب أيضًا تفعيل الوصول عبر IMAP في Zoho.</translation>
    </message>
    <message>
        <source>Waiting for Microsoft…</source>
        <translation>في انتظار Microsoft…</translation>
    </message>
    <message>
        <source>Write a reply…</source>
        <translation>اكتب ردًا…</translation>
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
        <translation>‏Yandex Mail (إقليمي)</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>أمس</translation>
    </message>
    <message>
        <source>Zoho Mail (Organization / Custom Domain)</source>
        <translation>‏Zoho Mail (مؤسسة / نطاق مخصص)</translation>
    </message>
    <message>
        <source>Zoho Mail (Personal / Free)</source>
        <translation>‏Zoho Mail (شخصي / مجاني)</translation>
    </message>
    <message>
        <source>Zoho rejected the login. Generate a Zoho Application-Specific Password and enter it without spaces instead of your regular account password. Also enable IMAP access and verify that the servers match your account type and data center.</source>
        <translation>رفض Zoho تسجيل الدخول. أنشئ كلمة مرور خاصة بالتطبيق من Zoho وأدخلها بدون مسافات بدلًا من كلمة مرور حسابك العادية. فعّل أيضًا الوصول عبر IMAP وتحقق من أن الخوادم تطابق نوع حسابك ومركز البيانات.</translation>
    </message>
    <message>
        <source>account missing</source>
        <translation>الحساب مفقود</translation>
    </message>
    <message>
        <source>iCloud Mail</source>
        <translation>iCloud Mail</translation>
    </message>
    <message>
        <source>me</source>
        <translation>أنا</translation>
    </message>
    <message>
        <source>non-physical target passed to refreshPhysicalMailbox: %@</source>
        <translation>non-physical target passed to refreshPhysicalMailbox: %@</translation>
    </message>
    <message>
        <source>pool default</source>
        <translation>المجموعة الافتراضية</translation>
    </message>
    <message>
        <source>此账号未绑定代理：浏览器将使用本机真实 IP 出口</source>
        <translation>لا يرتبط هذا الحساب بوكيل: سيخرج المتصفح عبر عنوان IP الحقيقي لهذا الجهاز</translation>
    </message>
    <message>
        <source>浏览器经该账号代理出口</source>
        <translation>يخرج المتصفح عبر وكيل هذا الحساب</translation>
    </message>
    <message>
        <source>离开页面确认</source>
        <translation>مغادرة الصفحة؟</translation>
    </message>
    <message>
        <source>页面提示</source>
        <translation>تنبيه من الصفحة</translation>
    </message>
    <message>
        <source>页面确认</source>
        <translation>تأكيد من الصفحة</translation>
    </message>
    <message>
        <source>页面输入</source>
        <translation>إدخال للصفحة</translation>
    </message>
    <message>
        <source>Failed to delete profile.</source>
        <translation>فشل حذف ملف التعريف.</translation>
    </message>
    <message>
        <source>Failed to download subscription. Saved with no nodes — use Refresh to retry.</source>
        <translation>فشل تنزيل الاشتراك. حُفظ بدون عقد — استخدم «تحديث» لإعادة المحاولة.</translation>
    </message>
    <message>
        <source>Failed to load proxy profiles.</source>
        <translation>فشل تحميل ملفات تعريف الوكيل.</translation>
    </message>
    <message>
        <source>Failed to refresh subscription.</source>
        <translation>فشل تحديث الاشتراك.</translation>
    </message>
    <message>
        <source>Failed to save profile.</source>
        <translation>فشل حفظ ملف التعريف.</translation>
    </message>
    <message>
        <source>Failed to store node credentials in Keychain.</source>
        <translation>فشل حفظ بيانات اعتماد العقدة في سلسلة المفاتيح.</translation>
    </message>
    <message>
        <source>Failed to update profile.</source>
        <translation>فشل تحديث ملف التعريف.</translation>
    </message>
    <message>
        <source>No proxy nodes found in this subscription.</source>
        <translation>لم يتم العثور على عقد وكيل في هذا الاشتراك.</translation>
    </message>
    <message>
        <source>Select a sending account before sending.</source>
        <translation>اختر حساب الإرسال قبل الإرسال.</translation>
    </message>
    <message>
        <source>A recipient cannot contain a line break.</source>
        <translation>لا يمكن أن يحتوي المستلم على فاصل أسطر.</translation>
    </message>
    <message>
        <source>Recipient is required.</source>
        <translation>المستلم مطلوب.</translation>
    </message>
    <message>
        <source>Subject is required.</source>
        <translation>الموضوع مطلوب.</translation>
    </message>
    <message>
        <source>The subject cannot contain a line break.</source>
        <translation>لا يمكن أن يحتوي الموضوع على فاصل أسطر.</translation>
    </message>
    <message>
        <source>Message body is required.</source>
        <translation>نص الرسالة مطلوب.</translation>
    </message>
    <message>
        <source>Queued.</source>
        <translation>في قائمة الانتظار.</translation>
    </message>
    <message>
        <source>Sent mailbox resolution failed: %@</source>
        <translation>فشل تحديد صندوق المرسلة: %@</translation>
    </message>
    <message>
        <source>Sent mailbox unavailable: %@</source>
        <translation>صندوق المرسلة غير متاح: %@</translation>
    </message>
    <message>
        <source>Node “%@” is not its profile's active node “%@”</source>
        <translation>العقدة «%@» ليست العقدة النشطة «%@» لملفها</translation>
    </message>
    <message>
        <source>No node chosen, and its profile connects only its active node “%@”</source>
        <translation>لم تُختر عقدة، ولا يتصل ملفه إلا عبر عقدته النشطة «%@»</translation>
    </message>
    <message>
        <source>While rotation is on, only this profile's active node “%@” connects: this account stays offline until rotation moves to its node.</source>
        <translation>ما دام التدوير مفعّلًا، لا تتصل إلا العقدة النشطة «%@» لهذا الملف: سيبقى هذا الحساب غير متصل حتى ينتقل التدوير إلى عقدته.</translation>
    </message>
    <message>
        <source>While rotation is on, only this profile's active node “%@” connects: with no node chosen, this account stays offline until rotation is turned off.</source>
        <translation>ما دام التدوير مفعّلًا، لا تتصل إلا العقدة النشطة «%@» لهذا الملف: دون اختيار عقدة، سيبقى هذا الحساب غير متصل حتى يُوقَف التدوير.</translation>
    </message>
    <message>
        <source>account not active</source>
        <translation>الحساب غير نشط</translation>
    </message>
    <message>
        <source>account save in progress</source>
        <translation>جارٍ حفظ الحساب</translation>
    </message>
    <message>
        <source>connect failed: %@</source>
        <translation>فشل الاتصال: %@</translation>
    </message>
    <message>
        <source>cutoff computation failed</source>
        <translation>فشل حساب النافذة الزمنية</translation>
    </message>
    <message>
        <source>load failed: %@</source>
        <translation>فشل التحميل: %@</translation>
    </message>
    <message>
        <source>persistence failed: %@</source>
        <translation>فشل الحفظ: %@</translation>
    </message>
    <message>
        <source>profile missing</source>
        <translation>ملف التعريف مفقود</translation>
    </message>
    <message>
        <source>remote sync failed: %@</source>
        <translation>فشلت المزامنة مع الخادم: %@</translation>
    </message>
    <message>
        <source>sync failed: %@</source>
        <translation>فشلت المزامنة: %@</translation>
    </message>
    <message>
        <source>No other node to switch to: rotation uses only the nodes this profile's accounts are bound to.</source>
        <translation>لا توجد عقدة أخرى للتبديل إليها: لا يستخدم التدوير إلا العقد التي ترتبط بها حسابات هذا الملف.</translation>
    </message>
    <message>
        <source>None — each account connects through its own node</source>
        <translation>لا شيء — يتصل كل حساب عبر عقدته الخاصة</translation>
    </message>
    <message>
        <source>Switching the node failed, and the accounts could not be brought back to the previous node.</source>
        <translation>فشل تبديل العقدة، وتعذّرت إعادة الحسابات إلى العقدة السابقة.</translation>
    </message>
    <message>
        <source>Switching the node failed; the accounts stay on the previous node. (%@)</source>
        <translation>فشل تبديل العقدة؛ تبقى الحسابات على العقدة السابقة. (%@)</translation>
    </message>
    <message>
        <source>This copy of Tolvanic cannot sign in to Microsoft: it was built without a Microsoft application registration. Choose Password / App Password, or use a copy of Tolvanic that includes Microsoft sign-in.</source>
        <translation>لا يمكن لهذه النسخة من Tolvanic تسجيل الدخول إلى Microsoft: فقد بُنيت دون تسجيل تطبيق لدى Microsoft. اختر «كلمة المرور / كلمة مرور التطبيق» أو استخدم نسخة من Tolvanic تتضمن تسجيل الدخول إلى Microsoft.</translation>
    </message>
    <message>
        <source>Microsoft sign-in did not finish. Please try again.</source>
        <translation>لم يكتمل تسجيل الدخول إلى Microsoft. يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>The password could not be stored: the system keyring is locked. Unlock it, then save again.</source>
        <translation>تعذّر حفظ كلمة المرور: حلقة مفاتيح النظام مقفلة. افتح قفلها ثم احفظ مرة أخرى.</translation>
    </message>
    <message>
        <source>The password was not stored: the keyring's request was cancelled.</source>
        <translation>لم تُحفظ كلمة المرور: أُلغي طلب حلقة المفاتيح.</translation>
    </message>
    <message>
        <source>The password could not be stored: no system keyring (Secret Service) answered.</source>
        <translation>تعذّر حفظ كلمة المرور: لم تستجب أي حلقة مفاتيح للنظام (Secret Service).</translation>
    </message>
    <message>
        <source>The password could not be stored in the system keyring (Secret Service): %@</source>
        <translation>تعذّر حفظ كلمة المرور في حلقة مفاتيح النظام (Secret Service): %@</translation>
    </message>
    <message>
        <source>Save is available once the Microsoft sign-in has finished.</source>
        <translation>يصبح الحفظ متاحًا بعد انتهاء تسجيل الدخول إلى Microsoft.</translation>
    </message>
    <message>
        <source>Save is available once the Gmail set-up step has finished.</source>
        <translation>يصبح الحفظ متاحًا بعد انتهاء خطوة إعداد Gmail.</translation>
    </message>
    <message>
        <source>Enter the email address.</source>
        <translation>أدخل عنوان البريد الإلكتروني.</translation>
    </message>
    <message>
        <source>Sign in with Microsoft first.</source>
        <translation>سجّل الدخول إلى Microsoft أولًا.</translation>
    </message>
    <message>
        <source>Enter the password.</source>
        <translation>أدخل كلمة المرور.</translation>
    </message>
    <message>
        <source>Enter the IMAP host.</source>
        <translation>أدخل خادم IMAP.</translation>
    </message>
    <message>
        <source>Enter the SMTP host.</source>
        <translation>أدخل خادم SMTP.</translation>
    </message>
    <message>
        <source>Enter the IMAP port as a number.</source>
        <translation>أدخل منفذ IMAP رقمًا.</translation>
    </message>
    <message>
        <source>Enter the SMTP port as a number.</source>
        <translation>أدخل منفذ SMTP رقمًا.</translation>
    </message>
    <message>
        <source>Choose a Clash profile under Connection.</source>
        <translation>اختر ملف Clash ضمن «الاتصال».</translation>
    </message>
    <message>
        <source>Choose a node under Connection.</source>
        <translation>اختر عقدة ضمن «الاتصال».</translation>
    </message>
    <message>
        <source>Checking the servers and saving…</source>
        <translation>جارٍ فحص الخوادم والحفظ…</translation>
    </message>
    <message>
        <source>Account saved.</source>
        <translation>حُفظ الحساب.</translation>
    </message>
    <message>
        <source>The account's browser could not start.</source>
        <translation>تعذّر بدء متصفح الحساب.</translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation>إظهار التفاصيل</translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation>إخفاء التفاصيل</translation>
    </message>
    <message>
        <source>sign-in refused: %@</source>
        <translation>رُفض تسجيل الدخول: %@</translation>
    </message>
    <message>
        <source>Sign-in refused — check the password in the account's settings</source>
        <translation>رُفض تسجيل الدخول — تحقق من كلمة المرور في إعدادات الحساب</translation>
    </message>
    <message>
        <source>Proxy “%@” does not answer</source>
        <translation>الوكيل «%@» لا يستجيب</translation>
    </message>
    <message>
        <source>Proxy “%@” refused the connection</source>
        <translation>رفض الوكيل «%@» الاتصال</translation>
    </message>
    <message>
        <source>The mail server %@ does not answer through proxy “%@”</source>
        <translation>خادم البريد %@ لا يستجيب عبر الوكيل «%@»</translation>
    </message>
    <message>
        <source>Proxy “%@” cannot find the mail server %@</source>
        <translation>لا يجد الوكيل «%@» خادم البريد %@</translation>
    </message>
    <message>
        <source>Proxy “%@” cannot reach the mail server %@</source>
        <translation>لا يصل الوكيل «%@» إلى خادم البريد %@</translation>
    </message>
    <message>
        <source>Proxy “%@” does not answer — showing cached catalog</source>
        <translation>الوكيل «%@» لا يستجيب — تُعرض قائمة المجلدات المخزنة</translation>
    </message>
    <message>
        <source>%lld failed</source>
        <translation>فشل %lld</translation>
    </message>
    <message>
        <source>%lld waiting</source>
        <translation>في الانتظار: %lld</translation>
    </message>
    <message>
        <source>Outbox — %@</source>
        <translation>البريد الصادر — %@</translation>
    </message>
    <message>
        <source>Outbox — %1$@, %2$@</source>
        <translation>البريد الصادر — %1$@، %2$@</translation>
    </message>
    <message>
        <source>Discard this message?</source>
        <translation>هل تريد تجاهل هذه الرسالة؟</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>تجاهل</translation>
    </message>
    <message>
        <source>Keep Editing</source>
        <translation>متابعة التحرير</translation>
    </message>
    <message>
        <source>Tolvanic does not open attachments.</source>
        <translation>لا يفتح Tolvanic المرفقات.</translation>
    </message>
    <message>
        <source>The subscription lists more than %lld proxy nodes, more than one profile can hold.</source>
        <translation>يسرد الاشتراك أكثر من %lld عقدة وكيل، وهذا أكثر مما يتسع له ملف تعريف واحد.</translation>
    </message>
    <message>
        <source>The configuration file lists more than %lld proxy nodes, more than one profile can hold.</source>
        <translation>يسرد ملف التكوين أكثر من %lld عقدة وكيل، وهذا أكثر مما يتسع له ملف تعريف واحد.</translation>
    </message>
    <message>
        <source>Saved with no nodes.</source>
        <translation>حُفظ دون عقد.</translation>
    </message>
    <message>
        <source>This account uses a manual SOCKS5 node: it is a single exit, with no other node to rotate to.</source>
        <translation>يستخدم هذا الحساب عقدة SOCKS5 يدوية: إنها مخرج واحد، ولا توجد عقدة أخرى للتبديل إليها.</translation>
    </message>
    <message>
        <source>Choose Password / App Password under Authentication to save this account.</source>
        <translation>لحفظ هذا الحساب، اختر «كلمة المرور / كلمة مرور التطبيق» ضمن «المصادقة».</translation>
    </message>
    <message>
        <source>The last action in the browser did not complete.</source>
        <translation>لم يكتمل الإجراء الأخير في المتصفح.</translation>
    </message>
    <message>
        <source>Try it again, or reload the page.</source>
        <translation>حاول مرة أخرى، أو أعد تحميل الصفحة.</translation>
    </message>
    <message>
        <source>Node Rotation Settings for %@</source>
        <translation>إعدادات تدوير العقد لـ %@</translation>
    </message>
    <message>
        <source>Switch the active node now for %@</source>
        <translation>تبديل العقدة النشطة لـ %@ الآن</translation>
    </message>
</context>
</TS>
