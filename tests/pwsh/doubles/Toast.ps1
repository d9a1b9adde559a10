# The toast script's Windows Runtime part, which cannot load outside Windows PowerShell: the script
# keeps it behind Show-CvToast and defines that only when no such function exists yet.
function Show-CvToast {
    param([Parameter(Mandatory = $true)][string]$Title, [Parameter(Mandatory = $true)][string]$Message,
          [Parameter(Mandatory = $true)][string]$AppId, [string]$Launch)
    Write-DoubleCall 'toast' 'Show' @{ title = $Title; message = $Message; app_id = $AppId; launch = $Launch }
    $section = Get-DoubleSection 'toast'
    if ($section.ContainsKey('error')) { throw [System.Exception]::new($section['error']) }
}
