# The agent's own history, newest first, in pages of 100: one JSON object per entry and line, so
# that a damaged entry costs that entry alone and a long history is never one huge line.
$session = New-Object -ComObject 'Microsoft.Update.Session'
$searcher = $session.CreateUpdateSearcher()
$total = [int]$searcher.GetTotalHistoryCount()
Write-Output ('HISTORY_COUNT|' + $total)
$invariant = [System.Globalization.CultureInfo]::InvariantCulture
for ($start = 0; $start -lt $total; $start += __PAGE_SIZE__) {
    $count = [math]::Min(__PAGE_SIZE__, $total - $start)
    foreach ($entry in $searcher.QueryHistory($start, $count)) {
        # The agent keeps the time in UTC; a DATE from COM arrives without a kind.
        $date = ''
        if ($entry.Date -is [datetime]) { $date = $entry.Date.ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", $invariant) }
        $updateId = ''
        if ($null -ne $entry.UpdateIdentity) { $updateId = [string]$entry.UpdateIdentity.UpdateID }
        [PSCustomObject]@{
            Date = $date
            Operation = [int]$entry.Operation
            ResultCode = [int]$entry.ResultCode
            HResult = '0x' + ([int]$entry.HResult).ToString('X8')
            Title = [string]$entry.Title
            UpdateID = $updateId
            SupportUrl = [string]$entry.SupportUrl
            ClientApplicationID = [string]$entry.ClientApplicationID
        } | ConvertTo-Json -Compress
    }
}
Write-Output 'HISTORY_END'
