# The Office version check's outside world: Invoke-WebRequest against Office's content delivery
# network, which here serves a stand-in cabinet per channel, and expand.exe (tests/pwsh/bin/expand.exe,
# found where the script is told System32 is), which unpacks it.
#
# Fixture section (that of the simulated PC's scenarios):
#   "office": {"channels": {"<GUID>": {"I640Version": "...", "I320Version": "...", "Build": "..."}},
#              "descriptor_missing": true, "check_error": "..."}
# A channel that is not listed answers as the CDN does for an unknown path: 404.

function Invoke-WebRequest {
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true, Position = 0)][uri]$Uri,
        [string]$OutFile,
        [switch]$UseBasicParsing,
        [int]$TimeoutSec = 0,
        [string]$UserAgent
    )
    Write-DoubleCall 'web' 'Invoke-WebRequest' @{
        uri = $Uri.AbsoluteUri; out_file = $OutFile; basic_parsing = [bool]$UseBasicParsing; timeout = $TimeoutSec
    }
    $section = Get-DoubleSection 'office'
    if ($section.ContainsKey('check_error')) {
        $PSCmdlet.ThrowTerminatingError([System.Management.Automation.ErrorRecord]::new(
            [System.Net.Http.HttpRequestException]::new($section['check_error']), 'WebCmdletWebResponseException',
            'InvalidOperation', $Uri))
    }
    $channels = Get-DoubleValue $section 'channels' @{}
    $channel = $null
    if ($Uri.AbsolutePath -match '^/pr/([^/]+)/office/data/v32\.cab$' -and $channels.ContainsKey($Matches[1])) {
        $channel = $channels[$Matches[1]]
    }
    if ($null -eq $channel) {
        $PSCmdlet.ThrowTerminatingError([System.Management.Automation.ErrorRecord]::new(
            [System.Net.Http.HttpRequestException]::new('Response status code does not indicate success: 404 (Not Found).'),
            'WebCmdletWebResponseException', 'InvalidOperation', $Uri))
    }
    # The stand-in cabinet: a marker line, then the descriptor the double of expand.exe writes out.
    $attributes = ''
    foreach ($name in @('I640Version', 'I320Version', 'Build')) {
        if ($channel.ContainsKey($name)) { $attributes += " $name=`"$($channel[$name])`"" }
    }
    $body = "CORVANE-DOUBLE-CAB`n"
    if (-not (Get-DoubleValue $section 'descriptor_missing' $false)) {
        $body += "<?xml version=`"1.0`" encoding=`"utf-8`"?>`n<Version><Available$attributes /></Version>`n"
    }
    [System.IO.File]::WriteAllText($OutFile, $body, [System.Text.UTF8Encoding]::new($false))
}
