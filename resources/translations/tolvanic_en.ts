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
    <message>
        <source>Aliases are stored only on this Mac. Leave blank to use %@.</source>
        <translation>Aliases are stored only on this computer. Leave blank to use %@.</translation>
    </message>
    <message>
        <source>同步中…</source>
        <translation>Syncing…</translation>
    </message>
    <message>
        <source>原始邮件的账号已被删除或不可用，无法回复或转发。</source>
        <translation>The original message’s account was deleted or is unavailable, so it cannot be replied to or forwarded.</translation>
    </message>
    <message>
        <source>所选发件账号已被删除或不可用。</source>
        <translation>The selected sending account was deleted or is unavailable.</translation>
    </message>
    <message>
        <source>原始邮件账号已删除，无法执行此操作</source>
        <translation>The original message’s account was deleted; this action is unavailable</translation>
    </message>
    <message>
        <source>邮件操作正在进行</source>
        <translation>A mail operation is in progress</translation>
    </message>
    <message>
        <source>准备账号隔离会话</source>
        <translation>Preparing the account’s isolated session</translation>
    </message>
    <message>
        <source>加载固定指纹配置</source>
        <translation>Loading the fixed fingerprint profile</translation>
    </message>
    <message>
        <source>启动浏览器与网络环境</source>
        <translation>Starting the browser and network environment</translation>
    </message>
    <message>
        <source>生成首个页面画面</source>
        <translation>Drawing the first page</translation>
    </message>
    <message>
        <source>正在准备隔离浏览器…</source>
        <translation>Preparing the isolated browser…</translation>
    </message>
    <message>
        <source>正在读取会话配置</source>
        <translation>Reading the session configuration</translation>
    </message>
    <message>
        <source>正在加载账号指纹…</source>
        <translation>Loading the account fingerprint…</translation>
    </message>
    <message>
        <source>会话配置已就绪</source>
        <translation>Session configuration ready</translation>
    </message>
    <message>
        <source>正在启动指纹浏览器…</source>
        <translation>Starting the fingerprint browser…</translation>
    </message>
    <message>
        <source>指纹配置已就绪</source>
        <translation>Fingerprint profile ready</translation>
    </message>
    <message>
        <source>浏览器已启动，正在准备画面…</source>
        <translation>Browser started, preparing the page…</translation>
    </message>
    <message>
        <source>浏览器环境已就绪</source>
        <translation>Browser environment ready</translation>
    </message>
    <message>
        <source>正在定位 Python 运行环境…</source>
        <translation>Locating the Python runtime…</translation>
    </message>
    <message>
        <source>正在安装托管的 Python…</source>
        <translation>Installing the managed Python…</translation>
    </message>
    <message>
        <source>正在创建虚拟环境…</source>
        <translation>Creating the virtual environment…</translation>
    </message>
    <message>
        <source>正在安装 Camoufox 组件…</source>
        <translation>Installing the browser components…</translation>
    </message>
    <message>
        <source>正在下载指纹浏览器（约 300–400MB）…</source>
        <translation>Preparing the browser from the system’s Chromium…</translation>
    </message>
    <message>
        <source>正在完成安装…</source>
        <translation>Finishing the installation…</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>进行中</source>
        <translation>In progress</translation>
    </message>
    <message>
        <source>等待中</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>首次画面出现前通常需要几秒，请稍候。</source>
        <translation>The first page usually takes a few seconds to appear. Please wait.</translation>
    </message>
    <message>
        <source>已完成 %lld/%lld 项</source>
        <translation>%lld of %lld steps done</translation>
    </message>
    <message>
        <source>浏览器启动进度</source>
        <translation>Browser launch progress</translation>
    </message>
    <message>
        <source>已完成 %lld 项，%@</source>
        <translation>%lld steps done, %@</translation>
    </message>
    <message>
        <source>首次使用需一次性下载浏览器组件（约 300–400MB）。安装只进行一次，之后直接打开。</source>
        <translation>The browser is prepared once, on first use, from the system’s Chromium; nothing is downloaded. After that it opens directly.</translation>
    </message>
    <message>
        <source>删除 %@ 的浏览器本地数据（Cookie/登录态）与指纹预设。该账号的邮件数据不受影响。</source>
        <translation>Deletes the local browser data of %@ (cookies and sign-ins) and its fingerprint preset. The account’s mail is not affected.</translation>
    </message>
    <message>
        <source>组件将在首次点击邮件链接时自动下载安装。</source>
        <translation>Tolvanic uses the system’s Chromium browser and downloads nothing; the browser runtime is prepared the first time a link in a message is opened.</translation>
    </message>
    <message>
        <source>每个账号的浏览器身份（Cookie、登录态、指纹）独立保存。重置后下次打开链接将生成全新身份。</source>
        <translation>Each account keeps its own browser identity (cookies, sign-ins, fingerprint). After a reset, the next link opened creates a brand-new identity.</translation>
    </message>
    <message>
        <source>此账号未绑定代理：浏览器将使用本机真实 IP 出口</source>
        <translation>This account has no proxy: the browser goes out through this computer’s real IP address</translation>
    </message>
    <message>
        <source>浏览器经该账号代理出口</source>
        <translation>The browser goes out through this account’s proxy</translation>
    </message>
    <message>
        <source>离开页面确认</source>
        <translation>Leave Page?</translation>
    </message>
    <message>
        <source>页面提示</source>
        <translation>Message from the Page</translation>
    </message>
    <message>
        <source>页面确认</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>页面输入</source>
        <translation>Input Requested by the Page</translation>
    </message>
    <message>
        <source>Failed to store node credentials in Keychain.</source>
        <translation>Failed to store node credentials in the keyring.</translation>
    </message>
</context>
</TS>
