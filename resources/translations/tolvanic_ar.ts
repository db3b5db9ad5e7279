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
        <source>Inbox</source>
        <translation>البريد الوارد</translation>
    </message>
    <message>
        <source>Starred</source>
        <translation>المميزة بنجمة</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>المرسلة</translation>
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
        <translation>INBOX مفقود من قائمة الخادم؛ يُفترض وجوده</translation>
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
        <translation>IP العام</translation>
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
        <translation>%@ — عنوان مجلد (غير قابل للتحديد)</translation>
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
        <translation>%@ — المتصفح</translation>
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
        <translation>للأمام</translation>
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
        <translation>جارٍ تنزيل متصفح البصمة (نحو 300–400 ميغابايت)…</translation>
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
        <translation>عند أول استخدام تُنزَّل مكونات المتصفح مرة واحدة (نحو 300–400 ميغابايت). بعد ذلك يفتح المتصفح مباشرة.</translation>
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
        <translation>سيتم تنزيل المكونات وتثبيتها تلقائيًا عند فتح أول رابط من رسالة بريد.</translation>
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
</context>
</TS>
