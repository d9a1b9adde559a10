$serviceManager = New-Object -ComObject 'Microsoft.Update.ServiceManager' -Strict
$serviceManager.ClientApplicationID = 'Corvane'
$null = $serviceManager.AddService2('__MS_UPDATE_SERVICE_GUID__', 7, '')
$searcher.ServerSelection = 3
$searcher.ServiceID = '__MS_UPDATE_SERVICE_GUID__'
