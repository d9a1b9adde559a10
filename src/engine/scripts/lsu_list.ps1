# The packages that apply to this machine and are not installed, as one line of JSON. @() keeps the
# result an array for zero or one package.
try {
    $records = @(Get-LSUpdate | ForEach-Object {
        [pscustomobject][ordered]@{
            ID         = $_.ID
            Title      = $_.Title
            Type       = [string]$_.Type
            Version    = [string]$_.Version
            Severity   = [string]$_.Severity
            Size       = $_.Size
            Unattended = [bool]$_.Installer.Unattended
        }
    })
    Write-Output ('JSON:' + (ConvertTo-Json -InputObject $records -Compress))
} catch {
    Write-Output ('ERROR:' + $_.Exception.Message)
}
