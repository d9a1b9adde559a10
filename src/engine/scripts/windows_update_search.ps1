$session = New-Object -ComObject 'Microsoft.Update.Session'
$searcher = $session.CreateUpdateSearcher()
__MS_UPDATE_SERVICE_SETUP__
$result = $searcher.Search("__SEARCH_CRITERIA__")
$records = foreach ($update in $result.Updates) {
    [PSCustomObject]@{
        KB = (@($update.KBArticleIDs) -join ',')
        UpdateID = $update.Identity.UpdateID
        IsDriver = ($update.Type -eq 2)
        Title = $update.Title
        SizeMB = [math]::Round($update.MaxDownloadSize / 1048576, 1)
        Severity = $update.MsrcSeverity
        IsDownloaded = $update.IsDownloaded
    }
}
$records | ConvertTo-Json -Compress
