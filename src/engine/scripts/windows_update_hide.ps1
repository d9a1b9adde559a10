# Hides a pending update from every installation, Windows' own automatic one included, or shows a
# hidden one again. The agent refuses to hide a mandatory update; that refusal is the answer, not
# a failure of the script.
$wanted = __KEY__
$hide = __HIDE__
$session = New-Object -ComObject 'Microsoft.Update.Session'
$searcher = $session.CreateUpdateSearcher()
__MS_UPDATE_SERVICE_SETUP__
$result = $searcher.Search("__SEARCH_CRITERIA__")
foreach ($update in $result.Updates) {
    $key = @($update.KBArticleIDs) -join ','
    if (-not $key) { $key = $update.Identity.UpdateID }
    if ($key -ne $wanted) { continue }
    try {
        $update.IsHidden = $hide
    } catch {
        $failure = $_.Exception
        while ($null -ne $failure.InnerException) { $failure = $failure.InnerException }
        Write-Output ('HIDE_REFUSED|0x' + ([int]$failure.HResult).ToString('X8') + '|' + [bool]$update.IsMandatory + '|' + ($failure.Message -replace '[\r\n]+', ' '))
        exit 0
    }
    Write-Output ('HIDE_DONE|' + [bool]$update.IsHidden)
    exit 0
}
Write-Output 'HIDE_NOT_FOUND'
