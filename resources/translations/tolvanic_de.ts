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
</context>
</TS>
