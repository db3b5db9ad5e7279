<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Tolvanic</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Main Window</source>
        <translation>Hauptfenster</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>Browser</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>Hell</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dunkel</translation>
    </message>
    <message>
        <source>Automatically match the current macOS appearance.</source>
        <translation>Automatisch an das aktuelle Erscheinungsbild des Systems anpassen.</translation>
    </message>
    <message>
        <source>Always use the light interface.</source>
        <translation>Immer die helle Oberfläche verwenden.</translation>
    </message>
    <message>
        <source>Always use the dark interface.</source>
        <translation>Immer die dunkle Oberfläche verwenden.</translation>
    </message>
    <message>
        <source>Follow System</source>
        <translation>System folgen</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>Sprache der Oberfläche</translation>
    </message>
    <message>
        <source>Choose the language Tolvanic uses across mail, settings, and browser windows. Changes apply immediately.</source>
        <translation>Wählen Sie die Sprache, die Tolvanic in Mail-, Einstellungs- und Browserfenstern verwendet. Änderungen gelten sofort.</translation>
    </message>
    <message>
        <source>Tolvanic follows the macOS system language by default. Pick a language above to always use it.</source>
        <translation>Tolvanic folgt standardmäßig der Systemsprache. Wählen Sie oben eine Sprache, um sie immer zu verwenden.</translation>
    </message>
    <message>
        <source>Manual SOCKS5</source>
        <translation>Manuell SOCKS5</translation>
    </message>
    <message>
        <source>Manual HTTP</source>
        <translation>Manuell HTTP</translation>
    </message>
    <message>
        <source>Clash Subscription</source>
        <translation>Clash-Abonnement</translation>
    </message>
    <message>
        <source>Clash File</source>
        <translation>Clash-Datei</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>Manuell</translation>
    </message>
    <message>
        <source>Clash</source>
        <translation>Clash</translation>
    </message>
    <message>
        <source>Direct</source>
        <translation>Direkt</translation>
    </message>
    <message>
        <source>All Mailboxes</source>
        <translation>Alle Postfächer</translation>
    </message>
    <message>
        <source>All Mailboxes — Unread count: %@</source>
        <translation>Alle Postfächer — Ungelesen: %@</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>Posteingang</translation>
    </message>
    <message>
        <source>Starred</source>
        <translation>Markiert</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>Drafts</source>
        <translation>Entwürfe</translation>
    </message>
    <message>
        <source>Archive</source>
        <translation>Archiv</translation>
    </message>
    <message>
        <source>All Mail</source>
        <translation>Alle Nachrichten</translation>
    </message>
    <message>
        <source>Junk</source>
        <translation>Werbung</translation>
    </message>
    <message>
        <source>Trash</source>
        <translation>Papierkorb</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Loading catalog…</source>
        <translation>Ordnerliste wird geladen …</translation>
    </message>
    <message>
        <source>Catalog unavailable (%@)</source>
        <translation>Ordnerliste nicht verfügbar (%@)</translation>
    </message>
    <message>
        <source>Refresh failed — showing cached catalog</source>
        <translation>Aktualisierung fehlgeschlagen – gespeicherte Ordnerliste wird gezeigt</translation>
    </message>
    <message>
        <source>Cached catalog is stale</source>
        <translation>Gespeicherte Ordnerliste ist veraltet</translation>
    </message>
    <message>
        <source>Personal namespace inferred (namespace query failed: %@)</source>
        <translation>Persönlicher Namensraum angenommen (Namensraum-Abfrage fehlgeschlagen: %@)</translation>
    </message>
    <message>
        <source>Roles resolved by name (special-use enhancement failed: %@)</source>
        <translation>Rollen nach Namen erkannt (Sonderordner-Abfrage fehlgeschlagen: %@)</translation>
    </message>
    <message>
        <source>Counts unavailable for %@ (%@)</source>
        <translation>Zähler für %@ nicht verfügbar (%@)</translation>
    </message>
    <message>
        <source>INBOX missing from server listing; assumed present</source>
        <translation>INBOX fehlt in der Serverliste; wird als vorhanden angenommen</translation>
    </message>
    <message>
        <source>Direct connection</source>
        <translation>Direkte Verbindung</translation>
    </message>
    <message>
        <source>Count unavailable</source>
        <translation>Anzahl nicht verfügbar</translation>
    </message>
    <message>
        <source>%@ — %@</source>
        <translation>%@ — %@</translation>
    </message>
    <message>
        <source>offline</source>
        <translation>offline</translation>
    </message>
    <message>
        <source>authentication required</source>
        <translation>Anmeldung erforderlich</translation>
    </message>
    <message>
        <source>proxy unavailable</source>
        <translation>Proxy nicht verfügbar</translation>
    </message>
    <message>
        <source>mailbox unavailable</source>
        <translation>Postfach nicht verfügbar</translation>
    </message>
    <message>
        <source>unsupported</source>
        <translation>nicht unterstützt</translation>
    </message>
    <message>
        <source>storage failure</source>
        <translation>Speicherfehler</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>account is being deleted</source>
        <translation>Konto wird gelöscht</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>Account %@</source>
        <translation>Konto %@</translation>
    </message>
    <message>
        <source>New message</source>
        <translation>Neue Nachricht</translation>
    </message>
    <message>
        <source>New Message</source>
        <translation>Neue Nachricht</translation>
    </message>
    <message>
        <source>Mailboxes</source>
        <translation>Postfächer</translation>
    </message>
    <message>
        <source>Add an account to see its mailboxes.</source>
        <translation>Füge ein Konto hinzu, um seine Postfächer zu sehen.</translation>
    </message>
    <message>
        <source>Shows messages for this mailbox role</source>
        <translation>Zeigt die Nachrichten dieser Postfachrolle</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Custom Folders</source>
        <translation>Eigene Ordner</translation>
    </message>
    <message>
        <source>Public IP</source>
        <translation>Öffentliche IP</translation>
    </message>
    <message>
        <source>Detecting…</source>
        <translation>Wird ermittelt …</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>%@ — folder header (not selectable)</source>
        <translation>%@ – Ordnergruppe (nicht auswählbar)</translation>
    </message>
    <message>
        <source>Folder header, collapsed</source>
        <translation>Ordnergruppe, zugeklappt</translation>
    </message>
    <message>
        <source>Folder header, expanded</source>
        <translation>Ordnergruppe, aufgeklappt</translation>
    </message>
    <message>
        <source>Folder header, not selectable</source>
        <translation>Ordnergruppe, nicht auswählbar</translation>
    </message>
    <message>
        <source>Group header only; messages cannot be synced from here</source>
        <translation>Nur Gruppenüberschrift; hier können keine Nachrichten synchronisiert werden</translation>
    </message>
    <message>
        <source>Unread badge shown</source>
        <translation>Ungelesen-Zähler angezeigt</translation>
    </message>
    <message>
        <source>No unread count</source>
        <translation>Keine Ungelesen-Anzahl</translation>
    </message>
    <message>
        <source>Selects this mailbox</source>
        <translation>Wählt dieses Postfach</translation>
    </message>
    <message>
        <source>Mail Accounts</source>
        <translation>Mail-Accounts</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>Account hinzufügen</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>Account hinzufügen…</translation>
    </message>
    <message>
        <source>No accounts yet</source>
        <translation>Noch keine Accounts</translation>
    </message>
    <message>
        <source>Add an account to get started.</source>
        <translation>Füge einen Account hinzu, um loszulegen.</translation>
    </message>
    <message>
        <source>Collapse Account Pane</source>
        <translation>Account-Leiste einklappen</translation>
    </message>
    <message>
        <source>Expand Account Pane</source>
        <translation>Account-Leiste ausklappen</translation>
    </message>
    <message>
        <source>Rename Alias…</source>
        <translation>Alias umbenennen…</translation>
    </message>
    <message>
        <source>Rename Alias</source>
        <translation>Alias umbenennen</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>Alias</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Aliases are stored only on this Mac. Leave blank to use %@.</source>
        <translation>Aliasse werden nur auf diesem Computer gespeichert. Leer lassen, um %@ zu verwenden.</translation>
    </message>
    <message>
        <source>Refreshing…</source>
        <translation>Wird aktualisiert…</translation>
    </message>
    <message>
        <source>Sync failed</source>
        <translation>Synchronisierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Aktuell</translation>
    </message>
    <message>
        <source>Not synced yet</source>
        <translation>Noch nicht synchronisiert</translation>
    </message>
    <message>
        <source>Offline — cached</source>
        <translation>Offline — zwischengespeichert</translation>
    </message>
    <message>
        <source>No unread messages</source>
        <translation>Keine ungelesenen Nachrichten</translation>
    </message>
    <message>
        <source>Unread count: %lld</source>
        <translation>Ungelesen: %lld</translation>
    </message>
    <message>
        <source>Unread count unavailable</source>
        <translation>Anzahl ungelesener Nachrichten nicht verfügbar</translation>
    </message>
    <message>
        <source>Shows mailboxes from all accounts</source>
        <translation>Zeigt Postfächer aller Accounts</translation>
    </message>
    <message>
        <source>Currently selected</source>
        <translation>Ausgewählt</translation>
    </message>
    <message>
        <source>Selects this account</source>
        <translation>Wählt diesen Account aus</translation>
    </message>
    <message>
        <source>同步中…</source>
        <translation>Synchronisiere…</translation>
    </message>
    <message>
        <source>Syncing…</source>
        <translation>Synchronisiere…</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>No accounts</source>
        <translation>Keine Accounts</translation>
    </message>
    <message>
        <source>Just synced</source>
        <translation>Gerade synchronisiert</translation>
    </message>
    <message>
        <source>Offline · cached mail</source>
        <translation>Offline · gespeicherte E-Mails</translation>
    </message>
    <message>
        <source>Partially synced</source>
        <translation>Teilweise synchronisiert</translation>
    </message>
    <message>
        <source>Refresh current mailbox</source>
        <translation>Aktuelles Postfach aktualisieren</translation>
    </message>
    <message>
        <source>No messages</source>
        <translation>Keine E-Mails</translation>
    </message>
    <message>
        <source>Select a message</source>
        <translation>Wähle eine E-Mail aus</translation>
    </message>
    <message>
        <source>%@ — Browser</source>
        <translation>%@ — Browser</translation>
    </message>
    <message>
        <source>Add an account to see its messages.</source>
        <translation>Füge ein Konto hinzu, um seine E-Mails zu sehen.</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Browser session closed</source>
        <translation>Browsersitzung beendet</translation>
    </message>
    <message>
        <source>Click a link in the mail workspace to reopen.</source>
        <translation>Klicke im E-Mail-Bereich auf einen Link, um ihn erneut zu öffnen.</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filter messages</source>
        <translation>E-Mails filtern</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Vorwärts</translation>
    </message>
    <message>
        <source>Has Attachments</source>
        <translation>Mit Anhängen</translation>
    </message>
    <message>
        <source>Local cache</source>
        <translation>Lokaler Speicher</translation>
    </message>
    <message>
        <source>Newest First</source>
        <translation>Neueste zuerst</translation>
    </message>
    <message>
        <source>No sync status</source>
        <translation>Kein Synchronisierungsstatus</translation>
    </message>
    <message>
        <source>Oldest First</source>
        <translation>Älteste zuerst</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Neu laden</translation>
    </message>
    <message>
        <source>Retry happens automatically on the next link click.</source>
        <translation>Beim nächsten Klick auf einen Link wird es automatisch erneut versucht.</translation>
    </message>
    <message>
        <source>Search local cache</source>
        <translation>Lokalen Speicher durchsuchen</translation>
    </message>
    <message>
        <source>Search mail</source>
        <translation>E-Mails durchsuchen</translation>
    </message>
    <message>
        <source>Sort messages</source>
        <translation>E-Mails sortieren</translation>
    </message>
    <message>
        <source>Sort: %@</source>
        <translation>Sortierung: %@</translation>
    </message>
    <message>
        <source>Tolvanic</source>
        <translation>Tolvanic</translation>
    </message>
    <message>
        <source>Unread</source>
        <translation>Ungelesen</translation>
    </message>
    <message>
        <source>原始邮件的账号已被删除或不可用，无法回复或转发。</source>
        <translation>Das Konto der ursprünglichen E-Mail wurde gelöscht oder ist nicht verfügbar; sie kann nicht beantwortet oder weitergeleitet werden.</translation>
    </message>
    <message>
        <source>所选发件账号已被删除或不可用。</source>
        <translation>Das gewählte Absenderkonto wurde gelöscht oder ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>原始邮件账号已删除，无法执行此操作</source>
        <translation>Das Konto der ursprünglichen E-Mail wurde gelöscht; diese Aktion ist nicht verfügbar</translation>
    </message>
    <message>
        <source>邮件操作正在进行</source>
        <translation>Eine E-Mail-Aktion läuft</translation>
    </message>
    <message>
        <source>准备账号隔离会话</source>
        <translation>Isolierte Sitzung des Kontos wird vorbereitet</translation>
    </message>
    <message>
        <source>加载固定指纹配置</source>
        <translation>Festes Fingerabdruckprofil wird geladen</translation>
    </message>
    <message>
        <source>启动浏览器与网络环境</source>
        <translation>Browser und Netzwerkumgebung werden gestartet</translation>
    </message>
    <message>
        <source>生成首个页面画面</source>
        <translation>Erste Seite wird gezeichnet</translation>
    </message>
    <message>
        <source>正在准备隔离浏览器…</source>
        <translation>Isolierter Browser wird vorbereitet…</translation>
    </message>
    <message>
        <source>正在读取会话配置</source>
        <translation>Sitzungskonfiguration wird gelesen</translation>
    </message>
    <message>
        <source>正在加载账号指纹…</source>
        <translation>Fingerabdruck des Kontos wird geladen…</translation>
    </message>
    <message>
        <source>会话配置已就绪</source>
        <translation>Sitzungskonfiguration bereit</translation>
    </message>
    <message>
        <source>正在启动指纹浏览器…</source>
        <translation>Fingerabdruck-Browser wird gestartet…</translation>
    </message>
    <message>
        <source>指纹配置已就绪</source>
        <translation>Fingerabdruckprofil bereit</translation>
    </message>
    <message>
        <source>浏览器已启动，正在准备画面…</source>
        <translation>Browser gestartet, Seite wird vorbereitet…</translation>
    </message>
    <message>
        <source>浏览器环境已就绪</source>
        <translation>Browserumgebung bereit</translation>
    </message>
    <message>
        <source>正在定位 Python 运行环境…</source>
        <translation>Python-Laufzeit wird gesucht…</translation>
    </message>
    <message>
        <source>正在安装托管的 Python…</source>
        <translation>Verwaltetes Python wird installiert…</translation>
    </message>
    <message>
        <source>正在创建虚拟环境…</source>
        <translation>Virtuelle Umgebung wird erstellt…</translation>
    </message>
    <message>
        <source>正在安装 Camoufox 组件…</source>
        <translation>Browserkomponenten werden installiert…</translation>
    </message>
    <message>
        <source>正在下载指纹浏览器（约 300–400MB）…</source>
        <translation>Fingerabdruck-Browser wird heruntergeladen (etwa 300–400 MB)…</translation>
    </message>
    <message>
        <source>正在完成安装…</source>
        <translation>Installation wird abgeschlossen…</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>首次画面出现前通常需要几秒，请稍候。</source>
        <translation>Die erste Seite erscheint meist nach einigen Sekunden. Bitte warten.</translation>
    </message>
    <message>
        <source>已完成 %lld/%lld 项</source>
        <translation>%lld von %lld Schritten erledigt</translation>
    </message>
    <message>
        <source>浏览器启动进度</source>
        <translation>Fortschritt des Browserstarts</translation>
    </message>
    <message>
        <source>已完成 %lld 项，%@</source>
        <translation>%lld Schritte erledigt, %@</translation>
    </message>
    <message>
        <source>首次使用需一次性下载浏览器组件（约 300–400MB）。安装只进行一次，之后直接打开。</source>
        <translation>Beim ersten Mal werden die Browserkomponenten einmalig heruntergeladen (etwa 300–400 MB). Danach öffnet sich der Browser sofort.</translation>
    </message>
    <message>
        <source>Body</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Choose an account…</source>
        <translation>Konto wählen…</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Sending…</source>
        <translation>Wird gesendet…</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Betreff</translation>
    </message>
    <message>
        <source>To</source>
        <translation>An</translation>
    </message>
    <message>
        <source>name@example.com</source>
        <translation>name@example.com</translation>
    </message>
    <message>
        <source>Add Clash Subscription</source>
        <translation>Clash-Abonnement hinzufügen</translation>
    </message>
    <message>
        <source>Add Email Account</source>
        <translation>E-Mail-Konto hinzufügen</translation>
    </message>
    <message>
        <source>Add Manual SOCKS Node</source>
        <translation>Manuellen SOCKS-Knoten hinzufügen</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>Browser Runtime</source>
        <translation>Browser-Laufzeit</translation>
    </message>
    <message>
        <source>Choose how Tolvanic looks across mail, settings, and browser windows.</source>
        <translation>Lege fest, wie Tolvanic in E-Mail-, Einstellungs- und Browserfenstern aussieht.</translation>
    </message>
    <message>
        <source>Diagnostics</source>
        <translation>Diagnose</translation>
    </message>
    <message>
        <source>Email Accounts</source>
        <translation>E-Mail-Konten</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Import Clash YAML File…</source>
        <translation>Clash-YAML-Datei importieren…</translation>
    </message>
    <message>
        <source>Proxy Profiles</source>
        <translation>Proxy-Profile</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Reset Browser Identity</source>
        <translation>Browser-Identität zurücksetzen</translation>
    </message>
    <message>
        <source>删除 %@ 的浏览器本地数据（Cookie/登录态）与指纹预设。该账号的邮件数据不受影响。</source>
        <translation>Löscht die lokalen Browserdaten von %@ (Cookies und Anmeldungen) und die Fingerabdruck-Vorgabe. Die E-Mails des Kontos bleiben unberührt.</translation>
    </message>
    <message>
        <source>Reset “%@”</source>
        <translation>„%@“ zurücksetzen</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation>Nicht installiert</translation>
    </message>
    <message>
        <source>组件将在首次点击邮件链接时自动下载安装。</source>
        <translation>Die Komponenten werden beim ersten Öffnen eines Links aus einer E-Mail automatisch heruntergeladen und installiert.</translation>
    </message>
    <message>
        <source>Python</source>
        <translation>Python</translation>
    </message>
    <message>
        <source>Camoufox source</source>
        <translation>Camoufox-Quelle</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
    <message>
        <source>Reinstall Components</source>
        <translation>Komponenten neu installieren</translation>
    </message>
    <message>
        <source>Reinstalling…</source>
        <translation>Wird neu installiert…</translation>
    </message>
    <message>
        <source>Browser Identities</source>
        <translation>Browser-Identitäten</translation>
    </message>
    <message>
        <source>每个账号的浏览器身份（Cookie、登录态、指纹）独立保存。重置后下次打开链接将生成全新身份。</source>
        <translation>Jedes Konto behält seine eigene Browser-Identität (Cookies, Anmeldungen, Fingerabdruck). Nach dem Zurücksetzen erzeugt der nächste geöffnete Link eine völlig neue Identität.</translation>
    </message>
    <message>
        <source>Reset…</source>
        <translation>Zurücksetzen…</translation>
    </message>
    <message>
        <source>No email accounts.</source>
        <translation>Keine E-Mail-Konten.</translation>
    </message>
    <message>
        <source>Type: %@</source>
        <translation>Typ: %@</translation>
    </message>
    <message>
        <source>Managed by subscription. Edit the subscription URL to change nodes.</source>
        <translation>Vom Abonnement verwaltet. Ändern Sie die Abonnement-URL, um die Knoten zu ändern.</translation>
    </message>
    <message>
        <source>Imported Clash Profile</source>
        <translation>Importiertes Clash-Profil</translation>
    </message>
    <message>
        <source>Delete “%@”? This cannot be undone.</source>
        <translation>„%@“ löschen? Dies kann nicht rückgängig gemacht werden.</translation>
    </message>
    <message>
        <source>Affected account count: %lld. Mail syncing will stop for every account listed below until it is rebound:</source>
        <translation>Betroffene Konten: %lld. Die Mail-Synchronisierung stoppt für jedes unten aufgeführte Konto, bis es neu gebunden wird:</translation>
    </message>
    <message>
        <source>Switch subscription's active node now</source>
        <translation>Aktiven Knoten des Abonnements jetzt wechseln</translation>
    </message>
    <message>
        <source>Node Rotation Settings</source>
        <translation>Einstellungen der Knotenrotation</translation>
    </message>
    <message>
        <source>Select an item from the sidebar</source>
        <translation>Wählen Sie einen Eintrag in der Seitenleiste</translation>
    </message>
    <message>
        <source>Delete Proxy Profile</source>
        <translation>Proxy-Profil löschen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Proxy Profile Error</source>
        <translation>Fehler im Proxy-Profil</translation>
    </message>
    <message>
        <source>Delete Account…</source>
        <translation>Account löschen…</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>Account löschen</translation>
    </message>
    <message>
        <source>Delete the account “%@”? Its cached mail and saved password are removed from this computer. The mailbox on the server is not changed.</source>
        <translation>Den Account „%@“ löschen? Seine zwischengespeicherten E-Mails und sein gespeichertes Passwort werden von diesem Computer entfernt. Das Postfach auf dem Server bleibt unverändert.</translation>
    </message>
    <message>
        <source>The account could not be deleted (%@). Please try again.</source>
        <translation>Der Account konnte nicht gelöscht werden (%@). Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Reload File</source>
        <translation>Datei neu laden</translation>
    </message>
    <message>
        <source>Refresh Nodes</source>
        <translation>Knoten aktualisieren</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Löschen…</translation>
    </message>
    <message>
        <source>Refresh diagnostics</source>
        <translation>Diagnose aktualisieren</translation>
    </message>
    <message>
        <source>Loading diagnostics…</source>
        <translation>Diagnose wird geladen…</translation>
    </message>
    <message>
        <source>No accounts configured.</source>
        <translation>Keine Konten eingerichtet.</translation>
    </message>
    <message>
        <source>Clash Profiles</source>
        <translation>Clash-Profile</translation>
    </message>
    <message>
        <source>Manual SOCKS Nodes</source>
        <translation>Manuelle SOCKS-Knoten</translation>
    </message>
    <message>
        <source>SOCKS5 Node</source>
        <translation>SOCKS5-Knoten</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Username (optional)</source>
        <translation>Benutzername (optional)</translation>
    </message>
    <message>
        <source>Password (optional)</source>
        <translation>Passwort (optional)</translation>
    </message>
    <message>
        <source>Clash Profile</source>
        <translation>Clash-Profil</translation>
    </message>
    <message>
        <source>Configuration File</source>
        <translation>Konfigurationsdatei</translation>
    </message>
    <message>
        <source>Tolvanic keeps an app-managed copy of the imported YAML file.</source>
        <translation>Tolvanic bewahrt eine von der App verwaltete Kopie der importierten YAML-Datei auf.</translation>
    </message>
    <message>
        <source>Subscription URL</source>
        <translation>Abonnement-URL</translation>
    </message>
    <message>
        <source>Last Updated</source>
        <translation>Zuletzt aktualisiert</translation>
    </message>
    <message>
        <source>Node configuration is refreshed automatically after 24 hours.</source>
        <translation>Die Knotenkonfiguration wird nach 24 Stunden automatisch aktualisiert.</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Node count: %lld</source>
        <translation>Anzahl der Knoten: %lld</translation>
    </message>
    <message>
        <source>No nodes found in this file.</source>
        <translation>Keine Knoten in dieser Datei gefunden.</translation>
    </message>
    <message>
        <source>No nodes. Click Refresh to download.</source>
        <translation>Keine Knoten. Zum Herunterladen auf Aktualisieren klicken.</translation>
    </message>
    <message>
        <source>Test latency</source>
        <translation>Latenz testen</translation>
    </message>
</context>
</TS>
