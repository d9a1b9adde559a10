$wanted = __KB_ARRAY__
$session = New-Object -ComObject 'Microsoft.Update.Session'
$searcher = $session.CreateUpdateSearcher()
if (__ONLINE__) {
    $serviceManager = New-Object -ComObject 'Microsoft.Update.ServiceManager' -Strict
    $serviceManager.ClientApplicationID = 'Corvane'
    $null = $serviceManager.AddService2('__MS_UPDATE_SERVICE_GUID__', 7, '')
    $searcher.ServerSelection = 3
    $searcher.ServiceID = '__MS_UPDATE_SERVICE_GUID__'
}
$result = $searcher.Search("__SEARCH_CRITERIA__")
$collection = New-Object -ComObject 'Microsoft.Update.UpdateColl'
foreach ($update in $result.Updates) {
    $key = @($update.KBArticleIDs) -join ','
    if (-not $key) { $key = $update.Identity.UpdateID }
    if ($wanted -contains $key) {
        if (-not $update.EulaAccepted) { $update.AcceptEula() }
        $null = $collection.Add($update)
    }
}
if ($collection.Count -eq 0) {
    Write-Output 'NOOP'
    exit 0
}
$n = $collection.Count
Write-Output ('DOWNLOAD_START|' + $n)
$downloader = $session.CreateUpdateDownloader()
for ($i = 1; $i -le $n; $i++) {
    $single = New-Object -ComObject 'Microsoft.Update.UpdateColl'
    $null = $single.Add($collection.Item($i - 1))
    $downloader.Updates = $single
    $null = $downloader.Download()
    Write-Output ('DOWNLOAD_PROGRESS|' + $i + '|' + $n)
}
Write-Output 'DOWNLOAD_DONE'
Write-Output ('INSTALL_START|' + $n)
$installer = $session.CreateUpdateInstaller()
$rebootRequired = $false
for ($i = 1; $i -le $n; $i++) {
    $update = $collection.Item($i - 1)
    $single = New-Object -ComObject 'Microsoft.Update.UpdateColl'
    $null = $single.Add($update)
    $installer.Updates = $single
    $installation = $installer.Install()
    $key = @($update.KBArticleIDs) -join ','
    if (-not $key) { $key = $update.Identity.UpdateID }
    $updateResult = $installation.GetUpdateResult(0)
    Write-Output ('RESULT|' + $key + '|' + [int]$updateResult.ResultCode + '|0x' + ([int]$updateResult.HResult).ToString('X8'))
    if ($installation.RebootRequired) { $rebootRequired = $true }
    Write-Output ('INSTALL_PROGRESS|' + $i + '|' + $n)
}
Write-Output ('REBOOT_REQUIRED|' + $rebootRequired)
