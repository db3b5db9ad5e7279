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
</context>
</TS>
