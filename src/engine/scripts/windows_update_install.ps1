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
# A download can fail without throwing (a full disk, a cut connection): its own result and code are
# what the update's line reports, not the installer's later "not downloaded".
$downloadFailures = @{}
for ($i = 1; $i -le $n; $i++) {
    $single = New-Object -ComObject 'Microsoft.Update.UpdateColl'
    $null = $single.Add($collection.Item($i - 1))
    $downloader.Updates = $single
    $download = $downloader.Download()
    if ([int]$download.ResultCode -ge 4) {
        $downloadResult = $download.GetUpdateResult(0)
        $code = [int]$downloadResult.HResult
        if ($code -eq 0) { $code = [int]$download.HResult }
        $downloadFailures[$i] = ([string][int]$download.ResultCode + '|0x' + $code.ToString('X8'))
    }
    Write-Output ('DOWNLOAD_PROGRESS|' + $i + '|' + $n)
}
Write-Output 'DOWNLOAD_DONE'
Write-Output ('INSTALL_START|' + $n)
$installer = $session.CreateUpdateInstaller()
$rebootRequired = $false
for ($i = 1; $i -le $n; $i++) {
    $update = $collection.Item($i - 1)
    $key = @($update.KBArticleIDs) -join ','
    if (-not $key) { $key = $update.Identity.UpdateID }
    if ($downloadFailures.ContainsKey($i)) {
        Write-Output ('RESULT|' + $key + '|' + $downloadFailures[$i])
        Write-Output ('INSTALL_PROGRESS|' + $i + '|' + $n)
        continue
    }
    $single = New-Object -ComObject 'Microsoft.Update.UpdateColl'
    $null = $single.Add($update)
    $installer.Updates = $single
    $installation = $installer.Install()
    $updateResult = $installation.GetUpdateResult(0)
    Write-Output ('RESULT|' + $key + '|' + [int]$updateResult.ResultCode + '|0x' + ([int]$updateResult.HResult).ToString('X8'))
    if ($installation.RebootRequired) { $rebootRequired = $true }
    Write-Output ('INSTALL_PROGRESS|' + $i + '|' + $n)
}
Write-Output ('REBOOT_REQUIRED|' + $rebootRequired)
