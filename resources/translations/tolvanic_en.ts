<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Tolvanic</name>
    <message>
        <source>Automatically match the current macOS appearance.</source>
        <translation>Automatically match the current system appearance.</translation>
    </message>
    <message>
        <source>Tolvanic follows the macOS system language by default. Pick a language above to always use it.</source>
        <translation>Tolvanic follows the system language by default. Pick a language above to always use it.</translation>
    </message>
</context>
</TS>
