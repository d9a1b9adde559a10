# Doubles of the Windows interfaces the program's scripts call, for running those scripts in
# PowerShell 7 outside Windows. Imported before a script runs: a function of a cmdlet's name wins
# over the cmdlet, and New-Object hands out the update agent's objects for -ComObject.
#
# The fixture is the JSON file named by CORVANE_DOUBLES_FIXTURE, in the shape of the simulated PC's
# scenario files (tools/fakewin/scenarios), so that one fixture can feed the real script here and
# fakewin's recogniser there. Every call is appended as one JSON line to CORVANE_DOUBLES_JOURNAL.
Set-StrictMode -Version Latest

$script:Fixture = $null

# The fixture's section of that name as a hashtable; an empty one when the fixture has none.
function Get-DoubleSection([string]$Name) {
    if ($null -eq $script:Fixture) {
        $script:Fixture = @{}
        $path = $env:CORVANE_DOUBLES_FIXTURE
        if ($path) {
            $script:Fixture = [System.IO.File]::ReadAllText($path) | ConvertFrom-Json -AsHashtable
        }
    }
    if ($script:Fixture.ContainsKey($Name) -and $script:Fixture[$Name] -is [hashtable]) {
        return $script:Fixture[$Name]
    }
    return @{}
}

function Get-DoubleValue([hashtable]$Table, [string]$Key, $Default) {
    if ($null -ne $Table -and $Table.ContainsKey($Key) -and $null -ne $Table[$Key]) { return $Table[$Key] }
    return $Default
}

function Write-DoubleCall([string]$Surface, [string]$Call, [hashtable]$Data = @{}) {
    $path = $env:CORVANE_DOUBLES_JOURNAL
    if (-not $path) { return }
    $record = [ordered]@{ surface = $Surface; call = $Call }
    foreach ($key in $Data.Keys) { $record[$key] = $Data[$key] }
    $line = ConvertTo-Json -InputObject $record -Compress -Depth 8
    [System.IO.File]::AppendAllText($path, $line + "`n", [System.Text.UTF8Encoding]::new($false))
}

# "0x80240024" or a number: the HRESULT as the signed 32-bit value .NET's COMException carries.
function ConvertTo-HResult($Value) {
    # A negative number is the signed value already, as the agent's own objects carry it.
    if ($Value -isnot [string] -and [int64]$Value -lt 0) { return [int]$Value }
    if ($Value -is [string]) {
        $unsigned = [Convert]::ToUInt32($Value.Substring(2), 16)
    } else {
        $unsigned = [uint32]([int64]$Value -band 0xFFFFFFFF)
    }
    return [BitConverter]::ToInt32([BitConverter]::GetBytes($unsigned), 0)
}

# A failing COM call as Windows reports it: the COMException with its HRESULT, which PowerShell
# wraps in "Exception calling ... with ... argument(s)" (German 5.1: "Ausnahme beim Aufrufen von
# ... mit ... Argument(en)"). The runtime writes the code into the message: the system's text for
# it and "(Ausnahme von HRESULT: 0x80070005)", or, for a code the system has no text for (the
# update agent's 0x8024xxxx), "Ausnahme von HRESULT: 0x8024402C" alone. An empty $Message stands
# for the latter.
function New-ComFailure([string]$Message, $HResult = '0x80004005') {
    $code = ConvertTo-HResult $HResult
    $hex = '0x' + $code.ToString('X8')
    $text = $(if ($Message) { "$Message (Ausnahme von HRESULT: $hex)" } else { "Ausnahme von HRESULT: $hex" })
    return [System.Runtime.InteropServices.COMException]::new($text, $code)
}

# How PowerShell hands a COM method's failure to the script: the COMException inside a
# MethodInvocationException that names the method and how many arguments it was given (German 5.1:
# 'Ausnahme beim Aufrufen von "Search" mit 1 Argument(en):  "..."'). The doubles are PowerShell
# classes, whose methods' exceptions would reach the script as they were thrown; each COM method
# of theirs passes its failure through here. Anything else is thrown on as it is.
function ConvertTo-MethodFailure([System.Exception]$Exception, [string]$Method, [int]$Arguments) {
    if ($Exception -isnot [System.Runtime.InteropServices.COMException]) { return $Exception }
    return [System.Management.Automation.MethodInvocationException]::new(
        "Ausnahme beim Aufrufen von `"$Method`" mit $Arguments Argument(en):  `"$($Exception.Message)`"", $Exception)
}

. (Join-Path $PSScriptRoot 'WindowsUpdateAgent.ps1')
. (Join-Path $PSScriptRoot 'System.ps1')
. (Join-Path $PSScriptRoot 'Office.ps1')
. (Join-Path $PSScriptRoot 'Handoff.ps1')
. (Join-Path $PSScriptRoot 'Toast.ps1')

Export-ModuleMember -Function *
