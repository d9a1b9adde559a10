# The newest build of the Click-to-Run channel, from the version manifest in the channel's v32.cab.
# One line of output: the build, or ERROR: and a text. The work folder goes in every case.
$ErrorActionPreference = 'Stop'
$cdnHost = __OFFICE_CDN_HOST__
# Below the program's own admins-only folder, not the user's TEMP: expand writes as administrator
# into this folder, and a user who swapped a folder of theirs for a link would choose where.
$workRoot = __WORK_ROOT__
$work = Join-Path $workRoot ('cv_office_c2r_' + [guid]::NewGuid().ToString('N'))
try {
    $null = New-Item -Path $work -ItemType Directory -Force
    $cab = Join-Path $work 'v32.cab'
    $url = 'https://' + $cdnHost + '/pr/__CHANNEL_GUID__/office/data/v32.cab'
    Invoke-WebRequest -Uri $url -OutFile $cab -UseBasicParsing -TimeoutSec 20
    # By the full path the program found in the system's own System32: another "expand" earlier on
    # the search path, or a SystemRoot the user set, must not decide what is started.
    $expand = __EXPAND_EXE__
    $null = & $expand $cab '-F:*' $work
    $descriptor = Join-Path $work 'VersionDescriptor.xml'
    if (-not (Test-Path -LiteralPath $descriptor -PathType Leaf)) {
        Write-Output 'ERROR:VersionDescriptor.xml nicht gefunden'
    } else {
        [xml]$manifest = Get-Content -LiteralPath $descriptor -Raw
        $available = $manifest.Version.Available
        $version = ''
        foreach ($name in @('I640Version', 'I320Version', 'Build')) {
            # Asked of the element's members, which are its attributes and child elements: a name
            # it lacks is no member at all, and reading one would fail in strict mode.
            $member = $available.PSObject.Properties[$name]
            $value = ''
            if ($null -ne $member) { $value = [string]$member.Value }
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
