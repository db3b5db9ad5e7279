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
        <translation>Wähle die Sprache, die Tolvanic in Mail-, Einstellungs- und Browserfenstern verwendet. Änderungen gelten sofort.</translation>
    </message>
    <message>
        <source>Tolvanic follows the macOS system language by default. Pick a language above to always use it.</source>
        <translation>Tolvanic folgt standardmäßig der Systemsprache. Wähle oben eine Sprache, um sie immer zu verwenden.</translation>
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
        <source>Starred</source>
        <comment>state of one message: it is starred</comment>
        <translation>Markiert</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Gesendet</translation>
    </message>
    <message>
        <source>Sent</source>
        <comment>state of one message: it has been sent</comment>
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
        <source>Archive</source>
        <comment>move the message to the archive</comment>
        <translation>Archivieren</translation>
    </message>
    <message>
        <source>All Mail</source>
        <translation>Alle Nachrichten</translation>
    </message>
    <message>
        <source>Junk</source>
        <translation>Spam</translation>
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
        <translation>Aktualisierung fehlgeschlagen – gespeicherte Ordnerliste</translation>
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
        <translation>E-Mail-Konten</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>Konto hinzufügen</translation>
    </message>
    <message>
        <source>Add Account…</source>
        <translation>Konto hinzufügen…</translation>
    </message>
    <message>
        <source>No accounts yet</source>
        <translation>Noch keine Konten</translation>
    </message>
    <message>
        <source>Add an account to get started.</source>
        <translation>Füge ein Konto hinzu, um loszulegen.</translation>
    </message>
    <message>
        <source>Collapse Account Pane</source>
        <translation>Kontenleiste einklappen</translation>
    </message>
    <message>
        <source>Expand Account Pane</source>
        <translation>Kontenleiste ausklappen</translation>
    </message>
    <message>
        <source>The window is too narrow to expand the account pane.</source>
        <translation>Das Fenster ist zu schmal, um die Kontenleiste auszuklappen.</translation>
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
        <translation>Zeigt Postfächer aller Konten</translation>
    </message>
    <message>
        <source>Currently selected</source>
        <translation>Ausgewählt</translation>
    </message>
    <message>
        <source>Selects this account</source>
        <translation>Wählt dieses Konto aus</translation>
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
        <translation>Keine Konten</translation>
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
        <translation>Weiterleiten</translation>
    </message>
    <message>
        <source>Forward</source>
        <comment>go to the next web page</comment>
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
        <source>Unread</source>
        <comment>state of one message: it has not been read</comment>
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
        <translation>Browser wird aus dem Chromium des Systems eingerichtet…</translation>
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
        <translation>Der Browser wird beim ersten Mal einmalig aus dem Chromium des Systems eingerichtet; es wird nichts heruntergeladen. Danach öffnet er sich sofort.</translation>
    </message>
    <message>
        <source>Checking the browser components that came with Tolvanic…</source>
        <translation>Die mit Tolvanic gelieferten Browser-Komponenten werden geprüft…</translation>
    </message>
    <message>
        <source>Unpacking the browser components on this computer; nothing is downloaded…</source>
        <translation>Die Browser-Komponenten werden auf diesem Computer entpackt; es wird nichts heruntergeladen…</translation>
    </message>
    <message>
        <source>The browser components are ready.</source>
        <translation>Die Browser-Komponenten sind bereit.</translation>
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
        <source>Add</source>
        <translation>Hinzufügen</translation>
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
        <translation>Tolvanic verwendet den Chromium-Browser des Systems und lädt nichts herunter; die Browser-Umgebung wird beim ersten Öffnen eines Links aus einer E-Mail eingerichtet.</translation>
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
        <translation>Vom Abonnement verwaltet. Ändere die Abonnement-URL, um die Knoten zu ändern.</translation>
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
        <translation>Wähle einen Eintrag in der Seitenleiste</translation>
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
        <translation>Konto löschen…</translation>
    </message>
    <message>
        <source>Delete Account</source>
        <translation>Konto löschen</translation>
    </message>
    <message>
        <source>Delete the account “%@”? Its cached mail and saved password are removed from this computer. The mailbox on the server is not changed.</source>
        <translation>Das Konto „%@“ löschen? Seine zwischengespeicherten E-Mails und sein gespeichertes Passwort werden von diesem Computer entfernt. Das Postfach auf dem Server bleibt unverändert.</translation>
    </message>
    <message>
        <source>The account could not be deleted (%@). Please try again.</source>
        <translation>Das Konto konnte nicht gelöscht werden (%@). Bitte versuche es erneut.</translation>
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
    <message>
        <source>%@ port must be between 1 and 65535.</source>
        <translation>Der %@-Port muss zwischen 1 und 65535 liegen.</translation>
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
        <translation>(Kein Betreff)</translation>
    </message>
    <message>
        <source>(unknown)</source>
        <translation>(unbekannt)</translation>
    </message>
    <message>
        <source>AOL Mail</source>
        <translation>AOL Mail</translation>
    </message>
    <message>
        <source>Duplicate Email Address</source>
        <translation>Doppelte E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Account is being deleted</source>
        <translation>Konto wird gelöscht</translation>
    </message>
    <message>
        <source>Account saved, but the embedded browser could not switch to the current connection: %@</source>
        <translation>Konto gespeichert, aber der eingebettete Browser konnte nicht zur aktuellen Verbindung wechseln: %@</translation>
    </message>
    <message>
        <source>Accounts are permanently bound to their node. While rotation is on, the profile has one active node: only accounts bound to it send and receive mail, and rotation moves it between the nodes accounts are bound to. With rotation off, every account connects through its own node.</source>
        <translation>Konten sind fest an ihren Knoten gebunden. Solange die Rotation an ist, hat das Profil einen aktiven Knoten: Nur Konten an diesem Knoten senden und empfangen E-Mails, und die Rotation wechselt ihn zwischen den Knoten, an die Konten gebunden sind. Ist die Rotation aus, verbindet sich jedes Konto über seinen eigenen Knoten.</translation>
    </message>
    <message>
        <source>Active node</source>
        <translation>Aktiver Knoten</translation>
    </message>
    <message>
        <source>Active node: %@</source>
        <translation>Aktiver Knoten: %@</translation>
    </message>
    <message>
        <source>Add a Clash subscription or YAML profile in Proxy Profiles first.</source>
        <translation>Lege zuerst unter Proxy-Profile ein Clash-Abonnement oder YAML-Profil an.</translation>
    </message>
    <message>
        <source>Add a manual node in Proxy Profiles first.</source>
        <translation>Lege zuerst unter Proxy-Profile einen manuellen Knoten an.</translation>
    </message>
    <message>
        <source>An account already uses this email address. Open the existing account to edit it, or cancel and choose a different address.</source>
        <translation>Ein Konto verwendet diese E-Mail-Adresse bereits. Öffne das vorhandene Konto, um es zu bearbeiten, oder brich ab und wähle eine andere Adresse.</translation>
    </message>
    <message>
        <source>Any</source>
        <translation>Beliebiger Knoten</translation>
    </message>
    <message>
        <source>App Password</source>
        <translation>App-Passwort</translation>
    </message>
    <message>
        <source>App Password is required.</source>
        <translation>Ein App-Passwort ist erforderlich.</translation>
    </message>
    <message>
        <source>App password help</source>
        <translation>Hilfe zu App-Passwörtern</translation>
    </message>
    <message>
        <source>App password imported. Save Account will verify Gmail IMAP and SMTP access.</source>
        <translation>App-Passwort importiert. „Konto speichern“ prüft den IMAP- und SMTP-Zugang zu Gmail.</translation>
    </message>
    <message>
        <source>App passwords require 2-Step Verification. Some organization accounts and accounts with Advanced Protection cannot create them. Changing your Google password revokes existing app passwords.</source>
        <translation>App-Passwörter setzen die Bestätigung in zwei Schritten voraus. Manche Organisationskonten und Konten mit erweitertem Schutz können keine erstellen. Eine Änderung des Google-Passworts widerruft bestehende App-Passwörter.</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>Anhänge</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>Body load failed</source>
        <translation>Laden des Inhalts fehlgeschlagen</translation>
    </message>
    <message>
        <source>Body unavailable offline</source>
        <translation>Inhalt offline nicht verfügbar</translation>
    </message>
    <message>
        <source>Bound node</source>
        <translation>Gebundener Knoten</translation>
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
        <translation>Clash-Knoten</translation>
    </message>
    <message>
        <source>Close tab</source>
        <translation>Tab schließen</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Server Settings</source>
        <translation>Servereinstellungen</translation>
    </message>
    <message>
        <source>Conversation, message count: %lld</source>
        <translation>Unterhaltung, Anzahl der Nachrichten: %lld</translation>
    </message>
    <message>
        <source>Could not open the account browser: %@</source>
        <translation>Der Browser des Kontos konnte nicht geöffnet werden: %@</translation>
    </message>
    <message>
        <source>Custom / Other</source>
        <translation>Eigene / Andere</translation>
    </message>
    <message>
        <source>Detected %@. Server settings were filled in automatically.</source>
        <translation>%@ erkannt. Die Servereinstellungen wurden automatisch ausgefüllt.</translation>
    </message>
    <message>
        <source>Direct · real IP</source>
        <translation>Direkt · echte IP</translation>
    </message>
    <message>
        <source>Earlier</source>
        <translation>Früher</translation>
    </message>
    <message>
        <source>Edit Existing Account</source>
        <translation>Vorhandenes Konto bearbeiten</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Email Address</source>
        <translation>E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Email Provider</source>
        <translation>E-Mail-Anbieter</translation>
    </message>
    <message>
        <source>Enable scheduled rotation</source>
        <translation>Geplante Rotation aktivieren</translation>
    </message>
    <message>
        <source>Enter a valid interval in minutes.</source>
        <translation>Gib ein gültiges Intervall in Minuten ein.</translation>
    </message>
    <message>
        <source>Enter code %@ in the Microsoft page, then return here.</source>
        <translation>Gib auf der Microsoft-Seite den Code %@ ein und kehre dann hierher zurück.</translation>
    </message>
    <message>
        <source>Failed to reload configuration file: %@</source>
        <translation>Die Konfigurationsdatei konnte nicht neu geladen werden: %@</translation>
    </message>
    <message>
        <source>Failed: %@</source>
        <translation>Fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>the mail server could not be reached</source>
        <translation>der Mailserver war nicht erreichbar</translation>
    </message>
    <message>
        <source>the connection to the mail server broke off</source>
        <translation>die Verbindung zum Mailserver brach ab</translation>
    </message>
    <message>
        <source>a recipient's address is not valid</source>
        <translation>eine Empfängeradresse ist ungültig</translation>
    </message>
    <message>
        <source>no secure connection to the mail server</source>
        <translation>keine sichere Verbindung zum Mailserver</translation>
    </message>
    <message>
        <source>the message is larger than the mail server accepts</source>
        <translation>die Nachricht ist größer, als der Mailserver annimmt</translation>
    </message>
    <message>
        <source>the message could not be prepared for sending</source>
        <translation>die Nachricht konnte nicht zum Senden vorbereitet werden</translation>
    </message>
    <message>
        <source>the mail server asked to try later (%@)</source>
        <translation>der Mailserver bat, es später erneut zu versuchen (%@)</translation>
    </message>
    <message>
        <source>the mail server refused the message (%@)</source>
        <translation>der Mailserver hat die Nachricht abgelehnt (%@)</translation>
    </message>
    <message>
        <source>the account was being saved</source>
        <translation>das Konto wurde gerade gespeichert</translation>
    </message>
    <message>
        <source>the account or its proxy profile is gone</source>
        <translation>das Konto oder sein Proxy-Profil existiert nicht mehr</translation>
    </message>
    <message>
        <source>the account's proxy node is not the active one</source>
        <translation>der Proxy-Knoten des Kontos ist nicht der aktive</translation>
    </message>
    <message>
        <source>the account has no route to its servers</source>
        <translation>das Konto hat keinen Weg zu seinen Servern</translation>
    </message>
    <message>
        <source>Microsoft sign-in needs renewing — sign in again in the account's settings</source>
        <translation>Microsoft-Anmeldung muss erneuert werden — in den Einstellungen des Kontos erneut anmelden</translation>
    </message>
    <message>
        <source>the queued message can no longer be read</source>
        <translation>die wartende Nachricht kann nicht mehr gelesen werden</translation>
    </message>
    <message>
        <source>the connection ended as the server was taking the message — it may have been sent</source>
        <translation>die Verbindung endete, während der Server die Nachricht annahm — sie wurde vielleicht gesendet</translation>
    </message>
    <message>
        <source>sending was cut short when the program quit — it may have been sent</source>
        <translation>das Senden wurde beim Beenden des Programms abgebrochen — sie wurde vielleicht gesendet</translation>
    </message>
    <message>
        <source>Waiting for node “%@” to become active</source>
        <translation>Wartet, bis Knoten „%@“ aktiv ist</translation>
    </message>
    <message>
        <source>Waiting for the account's proxy node to become active</source>
        <translation>Wartet, bis der Proxy-Knoten des Kontos aktiv ist</translation>
    </message>
    <message>
        <source>Waiting: sign-in refused — check the password in the account's settings</source>
        <translation>Wartet: Anmeldung abgelehnt — Passwort in den Einstellungen des Kontos prüfen</translation>
    </message>
    <message>
        <source>Waiting for proxy “%@”</source>
        <translation>Wartet auf Proxy „%@“</translation>
    </message>
    <message>
        <source>Waiting to try again: %@</source>
        <translation>Wartet auf einen neuen Versuch: %@</translation>
    </message>
    <message>
        <source>%1$@ — next try at %2$@</source>
        <translation>%1$@ — nächster Versuch um %2$@</translation>
    </message>
    <message>
        <source>Fastmail</source>
        <translation>Fastmail</translation>
    </message>
    <message>
        <source>Fetching this body is not supported yet.</source>
        <translation>Das Abrufen dieses Inhalts wird noch nicht unterstützt.</translation>
    </message>
    <message>
        <source>Filter: Has Attachments</source>
        <translation>Filter: Mit Anhängen</translation>
    </message>
    <message>
        <source>Filter: Starred</source>
        <translation>Filter: Markiert</translation>
    </message>
    <message>
        <source>Filter: Unread</source>
        <translation>Filter: Ungelesen</translation>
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
        <translation>Gmail hat die Anmeldung abgelehnt. Erstelle im Browser des Kontos ein Google-App-Passwort. Normale Google-Passwörter funktionieren nicht. Wenn du dein Google-Passwort geändert hast, erstelle ein neues App-Passwort. Bei Organisationskonten muss ein Administrator IMAP eventuell erst freigeben.</translation>
    </message>
    <message>
        <source>Gmail requires a Google app password here. Set it up in this account's fingerprint browser using the selected connection.</source>
        <translation>Gmail verlangt hier ein Google-App-Passwort. Richte es im Fingerprint-Browser dieses Kontos über die gewählte Verbindung ein.</translation>
    </message>
    <message>
        <source>Google security settings</source>
        <translation>Google-Sicherheitseinstellungen</translation>
    </message>
    <message>
        <source>Has attachments</source>
        <translation>Mit Anhängen</translation>
    </message>
    <message>
        <source>How to generate an Application-Specific Password</source>
        <translation>So erstellst du ein anwendungsspezifisches Passwort</translation>
    </message>
    <message>
        <source>IMAP Host</source>
        <translation>IMAP-Server</translation>
    </message>
    <message>
        <source>IMAP Port</source>
        <translation>IMAP-Port</translation>
    </message>
    <message>
        <source>IMAP Security</source>
        <translation>IMAP-Sicherheit</translation>
    </message>
    <message>
        <source>INBOX missing from base LIST (normalized entry added)</source>
        <translation>INBOX fehlt in der Basis-LIST (normalisierter Eintrag ergänzt)</translation>
    </message>
    <message>
        <source>Import selected app password</source>
        <translation>Markiertes App-Passwort importieren</translation>
    </message>
    <message>
        <source>Interval (minutes)</source>
        <translation>Intervall (Minuten)</translation>
    </message>
    <message>
        <source>Leave blank to keep current password</source>
        <translation>Leer lassen, um das Passwort zu behalten</translation>
    </message>
    <message>
        <source>Load more messages</source>
        <translation>Weitere Nachrichten laden</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Wird geladen</translation>
    </message>
    <message>
        <source>Loading message...</source>
        <translation>Nachricht wird geladen …</translation>
    </message>
    <message>
        <source>Loading messages…</source>
        <translation>Nachrichten werden geladen …</translation>
    </message>
    <message>
        <source>Loading message…</source>
        <translation>Nachricht wird geladen …</translation>
    </message>
    <message>
        <source>Loading more messages…</source>
        <translation>Weitere Nachrichten werden geladen …</translation>
    </message>
    <message>
        <source>Local storage failed</source>
        <translation>Lokaler Speicher fehlgeschlagen</translation>
    </message>
    <message>
        <source>Mail.com</source>
        <translation>Mail.com</translation>
    </message>
    <message>
        <source>Mailbox unavailable</source>
        <translation>Postfach nicht verfügbar</translation>
    </message>
    <message>
        <source>Message count: %lld</source>
        <translation>Anzahl der Nachrichten: %lld</translation>
    </message>
    <message>
        <source>Opens the message</source>
        <translation>Öffnet die Nachricht</translation>
    </message>
    <message>
        <source>Message update failed: %@. Please try again.</source>
        <translation>Aktualisieren der Nachricht fehlgeschlagen: %@. Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>Message update failed: %@.</source>
        <translation>Aktualisieren der Nachricht fehlgeschlagen: %@.</translation>
    </message>
    <message>
        <source>Not marked as read: %@. The message stays unread.</source>
        <translation>Nicht als gelesen markiert: %@. Die Nachricht bleibt ungelesen.</translation>
    </message>
    <message>
        <source>The message could not be marked as read on the server and stays unread.</source>
        <translation>Die Nachricht konnte auf dem Server nicht als gelesen markiert werden und bleibt ungelesen.</translation>
    </message>
    <message>
        <source>Message not downloaded</source>
        <translation>Nachricht nicht heruntergeladen</translation>
    </message>
    <message>
        <source>Messages unavailable</source>
        <translation>Nachrichten nicht verfügbar</translation>
    </message>
    <message>
        <source>Microsoft OAuth</source>
        <translation>Microsoft OAuth</translation>
    </message>
    <message>
        <source>Microsoft OAuth is unavailable in this build.</source>
        <translation>Microsoft OAuth ist in dieser Version nicht verfügbar.</translation>
    </message>
    <message>
        <source>Microsoft code: %@</source>
        <translation>Microsoft-Code: %@</translation>
    </message>
    <message>
        <source>Microsoft sign-in cancelled.</source>
        <translation>Microsoft-Anmeldung abgebrochen.</translation>
    </message>
    <message>
        <source>Microsoft sign-in complete.</source>
        <translation>Microsoft-Anmeldung abgeschlossen.</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modus</translation>
    </message>
    <message>
        <source>NAMESPACE query failed: %@</source>
        <translation>NAMESPACE-Abfrage fehlgeschlagen: %@</translation>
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
        <translation>Noch kein gespeicherter Inhalt – versuche es erneut, sobald die Verbindung zurück ist.</translation>
    </message>
    <message>
        <source>No cached messages to show.</source>
        <translation>Keine gespeicherten Nachrichten vorhanden.</translation>
    </message>
    <message>
        <source>This message is too large or too deeply nested to show in full; part of it is left out.</source>
        <translation>Diese Nachricht ist zu groß oder zu tief verschachtelt, um sie ganz anzuzeigen; ein Teil wird ausgelassen.</translation>
    </message>
    <message>
        <source>This message is shown as text: Tolvanic's message preparer could not be started.</source>
        <translation>Diese Nachricht wird als Text angezeigt: Tolvanics Nachrichtenaufbereitung konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>This message is shown as text: preparing it took longer than allowed.</source>
        <translation>Diese Nachricht wird als Text angezeigt: Ihre Aufbereitung hat länger gedauert als erlaubt.</translation>
    </message>
    <message>
        <source>This message is shown as text: preparing it failed.</source>
        <translation>Diese Nachricht wird als Text angezeigt: Ihre Aufbereitung ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>This message is still being prepared; its text is shown meanwhile.</source>
        <translation>Diese Nachricht wird noch aufbereitet; bis dahin wird ihr Text angezeigt.</translation>
    </message>
    <message>
        <source>No content available</source>
        <translation>Kein Inhalt verfügbar</translation>
    </message>
    <message>
        <source>No messages in the outbox</source>
        <translation>Keine Nachrichten im Postausgang</translation>
    </message>
    <message>
        <source>No profile selected</source>
        <translation>Kein Profil ausgewählt</translation>
    </message>
    <message>
        <source>Node</source>
        <translation>Knoten</translation>
    </message>
    <message>
        <source>Node Rotation — %@</source>
        <translation>Knotenrotation — %@</translation>
    </message>
    <message>
        <source>Node rotated.</source>
        <translation>Knoten gewechselt.</translation>
    </message>
    <message>
        <source>Not supported yet</source>
        <translation>Noch nicht unterstützt</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Offline — showing cached messages</source>
        <translation>Offline – gespeicherte Nachrichten werden angezeigt</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open Google's App Passwords page in this account's fingerprint browser before importing.</source>
        <translation>Öffne vor dem Import die Seite „App-Passwörter“ von Google im Fingerprint-Browser dieses Kontos.</translation>
    </message>
    <message>
        <source>Open Link</source>
        <translation>Link öffnen</translation>
    </message>
    <message>
        <source>Open Microsoft sign-in page</source>
        <translation>Microsoft-Anmeldeseite öffnen</translation>
    </message>
    <message>
        <source>Open Proxy Settings</source>
        <translation>Proxy-Einstellungen öffnen</translation>
    </message>
    <message>
        <source>Open Settings to Re-authenticate</source>
        <translation>Einstellungen öffnen und erneut anmelden</translation>
    </message>
    <message>
        <source>Open Zoho App Password settings</source>
        <translation>Zoho-Einstellungen für App-Passwörter öffnen</translation>
    </message>
    <message>
        <source>Open this account's fingerprint browser and select the generated app password before importing.</source>
        <translation>Öffne vor dem Import den Fingerprint-Browser dieses Kontos und markiere das erstellte App-Passwort.</translation>
    </message>
    <message>
        <source>Opening the account fingerprint browser…</source>
        <translation>Fingerprint-Browser des Kontos wird geöffnet …</translation>
    </message>
    <message>
        <source>Organization/custom-domain defaults use Zoho's US data-center servers. If your account is hosted in another data center, enter the exact IMAP and SMTP servers shown in Zoho Mail.</source>
        <translation>Die Vorgaben für Organisationen und eigene Domains nutzen Zohos US-Rechenzentrum. Liegt dein Konto in einem anderen Rechenzentrum, gib genau die IMAP- und SMTP-Server ein, die Zoho Mail anzeigt.</translation>
    </message>
    <message>
        <source>Outbox</source>
        <translation>Postausgang</translation>
    </message>
    <message>
        <source>Outlook / Hotmail</source>
        <translation>Outlook / Hotmail</translation>
    </message>
    <message>
        <source>Outlook.com accounts must also have IMAP enabled in Outlook.com under Settings → Mail → Forwarding and IMAP.</source>
        <translation>Bei Outlook.com-Konten muss IMAP außerdem in Outlook.com unter Einstellungen → E-Mail → Weiterleitung und IMAP aktiviert sein.</translation>
    </message>
    <message>
        <source>Partially synced — account progress: %1$lld/%2$lld</source>
        <translation>Teilweise synchronisiert – Fortschritt der Konten: %1$lld/%2$lld</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Password / App Password</source>
        <translation>Passwort / App-Passwort</translation>
    </message>
    <message>
        <source>Personal and free accounts use the standard Zoho servers. Organization/custom-domain accounts should select the organization preset; non-US accounts may need their regional servers.</source>
        <translation>Private und kostenlose Konten nutzen die Standardserver von Zoho. Konten von Organisationen oder mit eigener Domain sollten die Vorgabe für Organisationen wählen; Konten außerhalb der USA brauchen eventuell ihre regionalen Server.</translation>
    </message>
    <message>
        <source>Plain</source>
        <translation>Unverschlüsselt</translation>
    </message>
    <message>
        <source>Preparing the account network route…</source>
        <translation>Netzwerkroute des Kontos wird vorbereitet …</translation>
    </message>
    <message>
        <source>Proxy unavailable</source>
        <translation>Proxy nicht verfügbar</translation>
    </message>
    <message>
        <source>QQ Mail / Foxmail</source>
        <translation>QQ Mail / Foxmail</translation>
    </message>
    <message>
        <source>Queued</source>
        <translation>In Warteschlange</translation>
    </message>
    <message>
        <source>Re-authentication required</source>
        <translation>Erneute Anmeldung erforderlich</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Gelesen</translation>
    </message>
    <message>
        <source>Reading or writing the local cache failed.</source>
        <translation>Lesen oder Schreiben des lokalen Speichers ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Refresh failed</source>
        <translation>Aktualisierung fehlgeschlagen</translation>
    </message>
    <message>
        <source>Refresh failed (%@)</source>
        <translation>Aktualisierung fehlgeschlagen (%@)</translation>
    </message>
    <message>
        <source>Refreshing this mailbox is not supported yet</source>
        <translation>Das Aktualisieren dieses Postfachs wird noch nicht unterstützt</translation>
    </message>
    <message>
        <source>Remote update failed — showing the cached body.</source>
        <translation>Aktualisierung vom Server fehlgeschlagen – der gespeicherte Inhalt wird angezeigt.</translation>
    </message>
    <message>
        <source>Remote update failed — showing the cached body. (%@)</source>
        <translation>Aktualisierung vom Server fehlgeschlagen – der gespeicherte Inhalt wird angezeigt. (%@)</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
    <message>
        <source>Reply All</source>
        <translation>Allen antworten</translation>
    </message>
    <message>
        <source>Requesting a Microsoft sign-in code…</source>
        <translation>Microsoft-Anmeldecode wird angefordert …</translation>
    </message>
    <message>
        <source>Response</source>
        <translation>Antwort</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Retry loading body</source>
        <translation>Inhalt erneut laden</translation>
    </message>
    <message>
        <source>Rotate Now</source>
        <translation>Jetzt wechseln</translation>
    </message>
    <message>
        <source>Rotation disabled.</source>
        <translation>Rotation deaktiviert.</translation>
    </message>
    <message>
        <source>Rotation enabled.</source>
        <translation>Rotation aktiviert.</translation>
    </message>
    <message>
        <source>SMTP Host</source>
        <translation>SMTP-Server</translation>
    </message>
    <message>
        <source>SMTP Port</source>
        <translation>SMTP-Port</translation>
    </message>
    <message>
        <source>SMTP Security</source>
        <translation>SMTP-Sicherheit</translation>
    </message>
    <message>
        <source>SPECIAL-USE enhancement failed: %@</source>
        <translation>SPECIAL-USE-Erweiterung fehlgeschlagen: %@</translation>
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
        <translation>STATUS für Postfach %@ fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>Save Account</source>
        <translation>Konto speichern</translation>
    </message>
    <message>
        <source>Select a proxy profile before opening the account browser.</source>
        <translation>Wähle ein Proxy-Profil, bevor du den Browser des Kontos öffnest.</translation>
    </message>
    <message>
        <source>Select only the generated 16-character app password in the browser, then import again. You can also type it into the App Password field.</source>
        <translation>Markiere im Browser nur das erstellte 16-stellige App-Passwort und importiere erneut. Du kannst es auch in das Feld „App-Passwort“ eingeben.</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Auswählen …</translation>
    </message>
    <message>
        <source>Set up Gmail in fingerprint browser</source>
        <translation>Gmail im Fingerprint-Browser einrichten</translation>
    </message>
    <message>
        <source>Showing cached messages.</source>
        <translation>Gespeicherte Nachrichten werden angezeigt.</translation>
    </message>
    <message>
        <source>Showing cached results — update failed (%@)</source>
        <translation>Gespeicherte Ergebnisse – Aktualisierung fehlgeschlagen (%@)</translation>
    </message>
    <message>
        <source>Sign in with Microsoft</source>
        <translation>Mit Microsoft anmelden</translation>
    </message>
    <message>
        <source>Sign in with this mailbox's Google account, enable 2-Step Verification, and create an app password named Tolvanic. Select the generated 16-character password, then return here to import it.</source>
        <translation>Melde dich mit dem Google-Konto dieses Postfachs an, aktiviere die Bestätigung in zwei Schritten und erstelle ein App-Passwort namens Tolvanic. Markiere das erstellte 16-stellige Passwort und kehre dann zum Importieren hierher zurück.</translation>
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
        <translation>Laden stoppen</translation>
    </message>
    <message>
        <source>Synced</source>
        <translation>Synchronisiert</translation>
    </message>
    <message>
        <source>The account credentials are no longer valid.</source>
        <translation>Die Zugangsdaten des Kontos sind nicht mehr gültig.</translation>
    </message>
    <message>
        <source>The browser did not respond. Finish any open Google dialog and try importing again.</source>
        <translation>Der Browser hat nicht geantwortet. Schließe offene Google-Dialoge ab und importiere erneut.</translation>
    </message>
    <message>
        <source>The local proxy tunnel is not reachable.</source>
        <translation>Der lokale Proxy-Tunnel ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>The mailbox is missing or not selectable on the server.</source>
        <translation>Das Postfach fehlt auf dem Server oder kann nicht ausgewählt werden.</translation>
    </message>
    <message>
        <source>The message viewer could not be loaded.</source>
        <translation>Die Nachrichtenansicht konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>The operation was aborted because the account is being deleted.</source>
        <translation>Der Vorgang wurde abgebrochen, weil das Konto gelöscht wird.</translation>
    </message>
    <message>
        <source>The selected account proxy is not a usable SOCKS5 route for Microsoft sign-in.</source>
        <translation>Der gewählte Proxy des Kontos ist keine nutzbare SOCKS5-Route für die Microsoft-Anmeldung.</translation>
    </message>
    <message>
        <source>This address was not recognized. Choose its provider to fill in the server settings, or choose Custom / Other to enter them manually.</source>
        <translation>Diese Adresse wurde nicht erkannt. Wähle ihren Anbieter, um die Servereinstellungen auszufüllen, oder „Eigene / Andere“, um sie selbst einzugeben.</translation>
    </message>
    <message>
        <source>To %@</source>
        <translation>An %@</translation>
    </message>
    <message>
        <source>To: %@</source>
        <translation>An: %@</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>Tolvanic uses its built-in Microsoft application registration. Sign in with your own Microsoft account.</source>
        <translation>Tolvanic verwendet seine eingebaute Microsoft-Anwendungsregistrierung. Melde dich mit deinem eigenen Microsoft-Konto an.</translation>
    </message>
    <message>
        <source>Tolvanic's embedded browser is unavailable.</source>
        <translation>Der eingebettete Browser von Tolvanic ist nicht verfügbar.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Unable to save account. Please try again.</source>
        <translation>Das Konto konnte nicht gespeichert werden. Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>Unknown browser error.</source>
        <translation>Unbekannter Browserfehler.</translation>
    </message>
    <message>
        <source>Unknown recipient</source>
        <translation>Unbekannter Empfänger</translation>
    </message>
    <message>
        <source>Updating message</source>
        <translation>Nachricht wird aktualisiert</translation>
    </message>
    <message>
        <source>Message header</source>
        <translation>Nachrichtenkopf</translation>
    </message>
    <message>
        <source>Use a Zoho Application-Specific Password here, not your regular Zoho account password. Enter the generated password without spaces. Zoho IMAP access must also be enabled.</source>
        <translation>Verwende hier ein anwendungsspezifisches Zoho-Passwort, nicht dein normales Zoho-Passwort. Gib das erstellte Passwort ohne Leerzeichen ein. Außerdem muss der IMAP-Zugriff bei Zoho aktiviert sein.</translation>
    </message>
    <message>
        <source>Waiting for Microsoft…</source>
        <translation>Warten auf Microsoft …</translation>
    </message>
    <message>
        <source>Write a reply…</source>
        <translation>Antwort schreiben …</translation>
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
        <translation>Yandex Mail (regional)</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Gestern</translation>
    </message>
    <message>
        <source>Zoho Mail (Organization / Custom Domain)</source>
        <translation>Zoho Mail (Organisation / eigene Domain)</translation>
    </message>
    <message>
        <source>Zoho Mail (Personal / Free)</source>
        <translation>Zoho Mail (privat / kostenlos)</translation>
    </message>
    <message>
        <source>Zoho rejected the login. Generate a Zoho Application-Specific Password and enter it without spaces instead of your regular account password. Also enable IMAP access and verify that the servers match your account type and data center.</source>
        <translation>Zoho hat die Anmeldung abgelehnt. Erstelle ein anwendungsspezifisches Zoho-Passwort und gib es ohne Leerzeichen statt deines normalen Passworts ein. Aktiviere außerdem den IMAP-Zugriff und prüfe, ob die Server zu Kontotyp und Rechenzentrum passen.</translation>
    </message>
    <message>
        <source>account missing</source>
        <translation>Konto fehlt</translation>
    </message>
    <message>
        <source>iCloud Mail</source>
        <translation>iCloud Mail</translation>
    </message>
    <message>
        <source>me</source>
        <translation>mich</translation>
    </message>
    <message>
        <source>non-physical target passed to refreshPhysicalMailbox: %@</source>
        <translation>non-physical target passed to refreshPhysicalMailbox: %@</translation>
    </message>
    <message>
        <source>pool default</source>
        <translation>Standardpool</translation>
    </message>
    <message>
        <source>此账号未绑定代理：浏览器将使用本机真实 IP 出口</source>
        <translation>Dieses Konto hat keinen Proxy: Der Browser geht über die echte IP-Adresse dieses Rechners ins Netz</translation>
    </message>
    <message>
        <source>浏览器经该账号代理出口</source>
        <translation>Der Browser geht über den Proxy dieses Kontos ins Netz</translation>
    </message>
    <message>
        <source>离开页面确认</source>
        <translation>Seite verlassen?</translation>
    </message>
    <message>
        <source>页面提示</source>
        <translation>Hinweis der Seite</translation>
    </message>
    <message>
        <source>页面确认</source>
        <translation>Bestätigung der Seite</translation>
    </message>
    <message>
        <source>页面输入</source>
        <translation>Eingabe für die Seite</translation>
    </message>
    <message>
        <source>Failed to delete profile.</source>
        <translation>Das Profil konnte nicht gelöscht werden.</translation>
    </message>
    <message>
        <source>Failed to download subscription. Saved with no nodes — use Refresh to retry.</source>
        <translation>Das Abonnement konnte nicht heruntergeladen werden. Ohne Knoten gespeichert – mit „Aktualisieren“ erneut versuchen.</translation>
    </message>
    <message>
        <source>Failed to load proxy profiles.</source>
        <translation>Die Proxy-Profile konnten nicht geladen werden.</translation>
    </message>
    <message>
        <source>Failed to refresh subscription.</source>
        <translation>Das Abonnement konnte nicht aktualisiert werden.</translation>
    </message>
    <message>
        <source>Failed to save profile.</source>
        <translation>Das Profil konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Failed to store node credentials in Keychain.</source>
        <translation>Die Zugangsdaten des Knotens konnten nicht im Schlüsselbund gespeichert werden.</translation>
    </message>
    <message>
        <source>Failed to update profile.</source>
        <translation>Das Profil konnte nicht aktualisiert werden.</translation>
    </message>
    <message>
        <source>No proxy nodes found in this subscription.</source>
        <translation>In diesem Abonnement wurden keine Proxy-Knoten gefunden.</translation>
    </message>
    <message>
        <source>Select a sending account before sending.</source>
        <translation>Wähle vor dem Senden ein Absenderkonto.</translation>
    </message>
    <message>
        <source>A recipient cannot contain a line break.</source>
        <translation>Ein Empfänger darf keinen Zeilenumbruch enthalten.</translation>
    </message>
    <message>
        <source>Recipient is required.</source>
        <translation>Ein Empfänger ist erforderlich.</translation>
    </message>
    <message>
        <source>Subject is required.</source>
        <translation>Ein Betreff ist erforderlich.</translation>
    </message>
    <message>
        <source>The subject cannot contain a line break.</source>
        <translation>Der Betreff darf keinen Zeilenumbruch enthalten.</translation>
    </message>
    <message>
        <source>Message body is required.</source>
        <translation>Ein Nachrichtentext ist erforderlich.</translation>
    </message>
    <message>
        <source>Queued.</source>
        <translation>In der Warteschlange.</translation>
    </message>
    <message>
        <source>Sent mailbox resolution failed: %@</source>
        <translation>Ermitteln des Postfachs „Gesendet“ fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>Sent mailbox unavailable: %@</source>
        <translation>Postfach „Gesendet“ nicht verfügbar: %@</translation>
    </message>
    <message>
        <source>Node “%@” is not its profile's active node “%@”</source>
        <translation>Knoten „%@“ ist nicht der aktive Knoten „%@“ seines Profils</translation>
    </message>
    <message>
        <source>No node chosen, and its profile connects only its active node “%@”</source>
        <translation>Kein Knoten gewählt, und sein Profil verbindet nur über seinen aktiven Knoten „%@“</translation>
    </message>
    <message>
        <source>While rotation is on, only this profile's active node “%@” connects: this account stays offline until rotation moves to its node.</source>
        <translation>Solange die Rotation an ist, verbindet sich nur der aktive Knoten „%@“ dieses Profils: Dieses Konto bleibt offline, bis die Rotation zu seinem Knoten wechselt.</translation>
    </message>
    <message>
        <source>While rotation is on, only this profile's active node “%@” connects: with no node chosen, this account stays offline until rotation is turned off.</source>
        <translation>Solange die Rotation an ist, verbindet sich nur der aktive Knoten „%@“ dieses Profils: Ohne gewählten Knoten bleibt dieses Konto offline, bis die Rotation ausgeschaltet wird.</translation>
    </message>
    <message>
        <source>account not active</source>
        <translation>Konto nicht aktiv</translation>
    </message>
    <message>
        <source>account save in progress</source>
        <translation>Konto wird gerade gespeichert</translation>
    </message>
    <message>
        <source>connect failed: %@</source>
        <translation>Verbindung fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>cutoff computation failed</source>
        <translation>Berechnung des Zeitfensters fehlgeschlagen</translation>
    </message>
    <message>
        <source>load failed: %@</source>
        <translation>Laden fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>persistence failed: %@</source>
        <translation>Speichern fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>profile missing</source>
        <translation>Profil fehlt</translation>
    </message>
    <message>
        <source>remote sync failed: %@</source>
        <translation>Synchronisierung mit dem Server fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>sync failed: %@</source>
        <translation>Synchronisierung fehlgeschlagen: %@</translation>
    </message>
    <message>
        <source>No other node to switch to: rotation uses only the nodes this profile's accounts are bound to.</source>
        <translation>Kein anderer Knoten zum Wechseln: Die Rotation nutzt nur die Knoten, an die Konten dieses Profils gebunden sind.</translation>
    </message>
    <message>
        <source>None — each account connects through its own node</source>
        <translation>Keiner — jedes Konto verbindet sich über seinen eigenen Knoten</translation>
    </message>
    <message>
        <source>Switching the node failed, and the accounts could not be brought back to the previous node.</source>
        <translation>Der Knotenwechsel ist fehlgeschlagen, und die Konten konnten nicht zum vorherigen Knoten zurückgebracht werden.</translation>
    </message>
    <message>
        <source>Switching the node failed; the accounts stay on the previous node. (%@)</source>
        <translation>Der Knotenwechsel ist fehlgeschlagen; die Konten bleiben beim vorherigen Knoten. (%@)</translation>
    </message>
    <message>
        <source>This copy of Tolvanic cannot sign in to Microsoft: it was built without a Microsoft application registration. Choose Password / App Password, or use a copy of Tolvanic that includes Microsoft sign-in.</source>
        <translation>Diese Tolvanic-Ausgabe kann sich nicht bei Microsoft anmelden: Sie wurde ohne Microsoft-Anwendungsregistrierung erstellt. Wähle „Passwort / App-Passwort“ oder verwende eine Tolvanic-Ausgabe mit Microsoft-Anmeldung.</translation>
    </message>
    <message>
        <source>Microsoft sign-in did not finish. Please try again.</source>
        <translation>Die Microsoft-Anmeldung wurde nicht abgeschlossen. Bitte versuche es erneut.</translation>
    </message>
    <message>
        <source>The password could not be stored: the system keyring is locked. Unlock it, then save again.</source>
        <translation>Das Passwort konnte nicht gespeichert werden: Der Schlüsselbund des Systems ist gesperrt. Entsperre ihn und speichere erneut.</translation>
    </message>
    <message>
        <source>The password was not stored: the keyring's request was cancelled.</source>
        <translation>Das Passwort wurde nicht gespeichert: Die Anfrage des Schlüsselbunds wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The password could not be stored: no system keyring (Secret Service) answered.</source>
        <translation>Das Passwort konnte nicht gespeichert werden: Kein Schlüsselbund des Systems (Secret Service) hat geantwortet.</translation>
    </message>
    <message>
        <source>The password could not be stored in the system keyring (Secret Service): %@</source>
        <translation>Das Passwort konnte nicht im Schlüsselbund des Systems (Secret Service) gespeichert werden: %@</translation>
    </message>
    <message>
        <source>Save is available once the Microsoft sign-in has finished.</source>
        <translation>Speichern ist möglich, sobald die Microsoft-Anmeldung abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Save is available once the Gmail set-up step has finished.</source>
        <translation>Speichern ist möglich, sobald der Gmail-Einrichtungsschritt abgeschlossen ist.</translation>
    </message>
    <message>
        <source>Enter the email address.</source>
        <translation>Gib die E-Mail-Adresse ein.</translation>
    </message>
    <message>
        <source>Sign in with Microsoft first.</source>
        <translation>Melde dich zuerst bei Microsoft an.</translation>
    </message>
    <message>
        <source>Enter the password.</source>
        <translation>Gib das Passwort ein.</translation>
    </message>
    <message>
        <source>Enter the IMAP host.</source>
        <translation>Gib den IMAP-Server ein.</translation>
    </message>
    <message>
        <source>Enter the SMTP host.</source>
        <translation>Gib den SMTP-Server ein.</translation>
    </message>
    <message>
        <source>Enter the IMAP port as a number.</source>
        <translation>Gib den IMAP-Port als Zahl ein.</translation>
    </message>
    <message>
        <source>Enter the SMTP port as a number.</source>
        <translation>Gib den SMTP-Port als Zahl ein.</translation>
    </message>
    <message>
        <source>Choose a Clash profile under Connection.</source>
        <translation>Wähle unter „Verbindung“ ein Clash-Profil.</translation>
    </message>
    <message>
        <source>Choose a node under Connection.</source>
        <translation>Wähle unter „Verbindung“ einen Knoten.</translation>
    </message>
    <message>
        <source>Checking the servers and saving…</source>
        <translation>Server werden geprüft und gespeichert …</translation>
    </message>
    <message>
        <source>Account saved.</source>
        <translation>Konto gespeichert.</translation>
    </message>
    <message>
        <source>The account's browser could not start.</source>
        <translation>Der Browser des Kontos konnte nicht starten.</translation>
    </message>
    <message>
        <source>Show Details</source>
        <translation>Details anzeigen</translation>
    </message>
    <message>
        <source>Hide Details</source>
        <translation>Details ausblenden</translation>
    </message>
    <message>
        <source>sign-in refused: %@</source>
        <translation>Anmeldung abgelehnt: %@</translation>
    </message>
    <message>
        <source>Sign-in refused — check the password in the account's settings</source>
        <translation>Anmeldung abgelehnt — Passwort in den Einstellungen des Kontos prüfen</translation>
    </message>
    <message>
        <source>Proxy “%@” does not answer</source>
        <translation>Proxy „%@“ antwortet nicht</translation>
    </message>
    <message>
        <source>Proxy “%@” refused the connection</source>
        <translation>Proxy „%@“ hat die Verbindung abgelehnt</translation>
    </message>
    <message>
        <source>The mail server %@ does not answer through proxy “%@”</source>
        <translation>Der Mailserver %@ antwortet nicht über Proxy „%@“</translation>
    </message>
    <message>
        <source>Proxy “%@” cannot find the mail server %@</source>
        <translation>Proxy „%@“ findet den Mailserver %@ nicht</translation>
    </message>
    <message>
        <source>Proxy “%@” cannot reach the mail server %@</source>
        <translation>Proxy „%@“ erreicht den Mailserver %@ nicht</translation>
    </message>
    <message>
        <source>Proxy “%@” does not answer — showing cached catalog</source>
        <translation>Proxy „%@“ antwortet nicht — zwischengespeicherte Ordnerliste</translation>
    </message>
    <message>
        <source>%lld failed</source>
        <translation>%lld fehlgeschlagen</translation>
    </message>
    <message>
        <source>%lld waiting</source>
        <translation>%lld wartend</translation>
    </message>
    <message>
        <source>Outbox — %@</source>
        <translation>Postausgang — %@</translation>
    </message>
    <message>
        <source>Outbox — %1$@, %2$@</source>
        <translation>Postausgang — %1$@, %2$@</translation>
    </message>
    <message>
        <source>Discard this message?</source>
        <translation>Diese Nachricht verwerfen?</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Keep Editing</source>
        <translation>Weiter bearbeiten</translation>
    </message>
    <message>
        <source>Tolvanic does not open attachments.</source>
        <translation>Tolvanic öffnet keine Anhänge.</translation>
    </message>
    <message>
        <source>The subscription lists more than %lld proxy nodes, more than one profile can hold.</source>
        <translation>Das Abonnement listet mehr als %lld Proxy-Knoten auf, mehr als ein Profil aufnehmen kann.</translation>
    </message>
    <message>
        <source>The configuration file lists more than %lld proxy nodes, more than one profile can hold.</source>
        <translation>Die Konfigurationsdatei listet mehr als %lld Proxy-Knoten auf, mehr als ein Profil aufnehmen kann.</translation>
    </message>
    <message>
        <source>Saved with no nodes.</source>
        <translation>Ohne Knoten gespeichert.</translation>
    </message>
    <message>
        <source>This account uses a manual SOCKS5 node: it is a single exit, with no other node to rotate to.</source>
        <translation>Dieses Konto verwendet einen manuellen SOCKS5-Knoten: Er ist ein einzelner Ausgang, ohne anderen Knoten, zu dem gewechselt werden könnte.</translation>
    </message>
    <message>
        <source>Choose Password / App Password under Authentication to save this account.</source>
        <translation>Wähle unter „Anmeldung“ „Passwort / App-Passwort“, um dieses Konto zu speichern.</translation>
    </message>
    <message>
        <source>The last action in the browser did not complete.</source>
        <translation>Die letzte Aktion im Browser wurde nicht ausgeführt.</translation>
    </message>
    <message>
        <source>Try it again, or reload the page.</source>
        <translation>Versuche es noch einmal oder lade die Seite neu.</translation>
    </message>
    <message>
        <source>Node Rotation Settings for %@</source>
        <translation>Einstellungen der Knotenrotation für %@</translation>
    </message>
    <message>
        <source>Switch the active node now for %@</source>
        <translation>Aktiven Knoten für %@ jetzt wechseln</translation>
    </message>
</context>
</TS>
