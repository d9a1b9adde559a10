$title = __TITLE__
$message = __MESSAGE__
$appId = __APP_ID__
# The Windows Runtime types are loaded by their assembly-qualified names.
$manager = [Type]::GetType('Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = WindowsRuntime')
$null = [Type]::GetType('Windows.Data.Xml.Dom.XmlDocument, Windows.Data.Xml.Dom.XmlDocument, ContentType = WindowsRuntime')
$template = $manager::GetTemplateContent([Windows.UI.Notifications.ToastTemplateType]::ToastText02)
$texts = $template.GetElementsByTagName('text')
$null = $texts.Item(0).AppendChild($template.CreateTextNode($title))
$null = $texts.Item(1).AppendChild($template.CreateTextNode($message))
$toast = [Windows.UI.Notifications.ToastNotification]::new($template)
$manager::CreateToastNotifier($appId).Show($toast)
