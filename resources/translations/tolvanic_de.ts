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
</context>
</TS>
