# Removes one installed update through the agent, when the update itself says it can be removed
# that way; otherwise says so, and the program decides what else to do (DISM, or a refusal).
$wantedId = __UPDATE_ID__
$wantedKb = __KB__
$session = New-Object -ComObject 'Microsoft.Update.Session'
$searcher = $session.CreateUpdateSearcher()
$result = $searcher.Search("IsInstalled=1")
foreach ($update in $result.Updates) {
    $kb = @($update.KBArticleIDs) -join ','
    $isWanted = ($wantedId -and $update.Identity.UpdateID -eq $wantedId) -or ($wantedKb -and $kb -eq $wantedKb)
    if (-not $isWanted) { continue }
    if (-not $update.IsUninstallable) {
        Write-Output ('UNINSTALL_NOT_UNINSTALLABLE|' + $kb)
        exit 0
    }
    $collection = New-Object -ComObject 'Microsoft.Update.UpdateColl'
    $null = $collection.Add($update)
    $installer = $session.CreateUpdateInstaller()
    $installer.Updates = $collection
    $removal = $installer.Uninstall()
    $updateResult = $removal.GetUpdateResult(0)
    Write-Output ('UNINSTALL_RESULT|' + [int]$updateResult.ResultCode + '|0x' + ([int]$updateResult.HResult).ToString('X8'))
    Write-Output ('REBOOT_REQUIRED|' + [bool]$removal.RebootRequired)
    exit 0
}
Write-Output 'UNINSTALL_NOT_FOUND'
