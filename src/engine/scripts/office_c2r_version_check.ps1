# The newest build of the Click-to-Run channel, from the version manifest in the channel's v32.cab.
# One line of output: the build, or ERROR: and a text. The work folder goes in every case.
$ErrorActionPreference = 'Stop'
$cdnHost = __OFFICE_CDN_HOST__
$work = Join-Path $env:TEMP ('cv_office_c2r_' + [guid]::NewGuid().ToString('N'))
try {
    $null = New-Item -Path $work -ItemType Directory -Force
    $cab = Join-Path $work 'v32.cab'
    $url = 'https://' + $cdnHost + '/pr/__CHANNEL_GUID__/office/data/v32.cab'
    Invoke-WebRequest -Uri $url -OutFile $cab -UseBasicParsing -TimeoutSec 20
    # By its full path: another "expand" earlier on the search path must not be the one started.
    $expand = Join-Path $env:SystemRoot 'System32\expand.exe'
    $null = & $expand $cab '-F:*' $work
    $descriptor = Join-Path $work 'VersionDescriptor.xml'
    if (-not (Test-Path -LiteralPath $descriptor -PathType Leaf)) {
        Write-Output 'ERROR:VersionDescriptor.xml nicht gefunden'
    } else {
        [xml]$manifest = Get-Content -LiteralPath $descriptor -Raw
        $available = $manifest.Version.Available
        $version = ''
        foreach ($name in @('I640Version', 'I320Version', 'Build')) {
            $value = [string]$available.$name
            if ($value) {
                $version = $value
                break
            }
        }
        if ($version) {
            Write-Output $version
        } else {
            Write-Output 'ERROR:Keine Versionsangabe im Manifest gefunden'
        }
    }
} catch {
    Write-Output ('ERROR:' + $_.Exception.Message)
} finally {
    Remove-Item -LiteralPath $work -Recurse -Force -ErrorAction SilentlyContinue
}
