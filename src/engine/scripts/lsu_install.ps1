# Downloads and installs the wanted packages one by one. A package that fails gets its RESULT line
# and the next one goes on; only a failure outside a package ends the script with ERROR:.
$wanted = __ID_ARRAY__
$dir = __DIR__
try {
    $null = New-Item -Path $dir -ItemType Directory -Force
    $packages = @(Get-LSUpdate | Where-Object { $wanted -contains $_.ID })
    $n = $packages.Count
    $i = 0
    foreach ($package in $packages) {
        $i++
        Write-Output ('STEP|' + $i + '|' + $n + '|' + $package.Title)
        try {
            $null = Save-LSUpdate -Package $package -Path $dir
            $result = Install-LSUpdate -Package $package -Path $dir -SaveBIOSUpdateInfoToRegistry
            Write-Output ('RESULT|' + $package.ID + '|' + $result.Success + '|' + $result.PendingAction + '|' + $result.FailureReason)
        } catch {
            Write-Output ('RESULT|' + $package.ID + '|False|NONE|' + $_.Exception.Message)
        }
    }
} catch {
    Write-Output ('ERROR:' + $_.Exception.Message)
}
