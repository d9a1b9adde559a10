$title = __TITLE__
$message = __MESSAGE__
$appId = __APP_ID__
$launch = __LAUNCH__
# The Windows Runtime part stays in this one function: its types load only in Windows PowerShell,
# so outside Windows a stand-in of the same name, defined before the script runs, takes its place.
if (-not (Get-Command -Name 'Show-CvToast' -CommandType Function -ErrorAction SilentlyContinue)) {
    function Show-CvToast([string]$Title, [string]$Message, [string]$AppId, [string]$Launch) {
        # The Windows Runtime types are loaded by their assembly-qualified names.
        $manager = [Type]::GetType('Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = WindowsRuntime')
        $null = [Type]::GetType('Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = WindowsRuntime')
        if ($Launch) {
            # A program without package and COM activator gets clicks only as protocol
            # activation, and only with the adaptive template.
            $template = [Windows.Data.Xml.Dom.XmlDocument]::new()
            $template.LoadXml('<toast activationType="protocol"><visual><binding template="ToastGeneric"><text/><text/></binding></visual></toast>')
            $template.DocumentElement.SetAttribute('launch', $Launch)
        } else {
            $template = $manager::GetTemplateContent([Windows.UI.Notifications.ToastTemplateType]::ToastText02)
        }
        # The texts as text nodes, never as markup.
        $texts = $template.GetElementsByTagName('text')
        $null = $texts.Item(0).AppendChild($template.CreateTextNode($Title))
        $null = $texts.Item(1).AppendChild($template.CreateTextNode($Message))
        $toast = [Windows.UI.Notifications.ToastNotification]::new($template)
        $manager::CreateToastNotifier($AppId).Show($toast)
    }
}
Show-CvToast -Title $title -Message $message -AppId $appId -Launch $launch
