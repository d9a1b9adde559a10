# System Restore, the machine's CIM classes (manufacturer, TPM), Secure Boot, and Start-Sleep, which
# the polling loops call and which here returns at once.
#
# Fixture sections:
#   "restore_point": {"outcome": "ok" | "error" | "warning", "message": "..."}
#   "lenovo": {"manufacturer": "LENOVO",                           (default "Contoso")
#              "manufacturer_error": "..."}                        the query fails
#   "win11_requirements": {"tpm": "2.0" | "1.2" | "", "secure_boot": true | false | "unsupported"}

function Checkpoint-Computer {
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true, Position = 0)][string]$Description,
        [Parameter(Position = 1)]
        [ValidateSet('APPLICATION_INSTALL', 'APPLICATION_UNINSTALL', 'DEVICE_DRIVER_INSTALL', 'MODIFY_SETTINGS', 'CANCELLED_OPERATION')]
        [string]$RestorePointType = 'APPLICATION_INSTALL'
    )
    Write-DoubleCall 'restore' 'Checkpoint-Computer' @{ description = $Description; type = $RestorePointType }
    $section = Get-DoubleSection 'restore_point'
    $message = Get-DoubleValue $section 'message' 'Fehler'
    switch (Get-DoubleValue $section 'outcome' 'ok') {
        'error' {
            $PSCmdlet.WriteError([System.Management.Automation.ErrorRecord]::new(
                [System.InvalidOperationException]::new($message), 'SystemRestoreFailed',
                'InvalidOperation', $null))
        }
        # How Windows answers a second restore point within 24 hours: a warning, and no point.
        'warning' { $PSCmdlet.WriteWarning($message) }
    }
}

function Get-DoubleCimInstance([string]$ClassName, [string]$Namespace) {
    Write-DoubleCall 'cim' 'Get-CimInstance' @{ class = $ClassName; namespace = $Namespace }
    switch ($ClassName) {
        'Win32_ComputerSystem' {
            $section = Get-DoubleSection 'lenovo'
            # WMI refusing the query (a broken repository, no rights): Get-CimInstance reports it
            # as a non-terminating error and returns nothing.
            if ($section.ContainsKey('manufacturer_error')) {
                throw [System.InvalidOperationException]::new($section['manufacturer_error'])
            }
            $maker = Get-DoubleValue $section 'manufacturer' 'Contoso'
            return [pscustomobject]@{ Manufacturer = $maker; Model = 'Double'; Name = 'PC' }
        }
        'Win32_Tpm' {
            if ($Namespace -ne 'root/cimv2/Security/MicrosoftTpm' -and $Namespace -ne 'root\cimv2\Security\MicrosoftTpm') {
                throw [System.Management.Automation.ItemNotFoundException]::new('Ungueltiger Namespace')
            }
            $tpm = [string](Get-DoubleValue (Get-DoubleSection 'win11_requirements') 'tpm' '2.0')
            if (-not $tpm) { return }
            return [pscustomobject]@{ SpecVersion = "$tpm, 0, 1.59"; IsActivated_InitialValue = $true }
        }
    }
    throw [System.Management.Automation.ItemNotFoundException]::new("Ungueltige Klasse `"$ClassName`"")
}

function Get-CimInstance {
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true, Position = 0)][string]$ClassName,
        [string]$Namespace = 'root/cimv2'
    )
    try {
        Get-DoubleCimInstance $ClassName $Namespace
    } catch {
        $PSCmdlet.WriteError([System.Management.Automation.ErrorRecord]::new($_.Exception, 'CimFailed', 'ObjectNotFound', $ClassName))
    }
}

function Get-WmiObject {
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true, Position = 0)][string]$Class,
        [string]$Namespace = 'root\cimv2'
    )
    try {
        Get-DoubleCimInstance $Class $Namespace
    } catch {
        $PSCmdlet.WriteError([System.Management.Automation.ErrorRecord]::new($_.Exception, 'WmiFailed', 'ObjectNotFound', $Class))
    }
}

function Confirm-SecureBootUEFI {
    [CmdletBinding()]
    param()
    Write-DoubleCall 'secureboot' 'Confirm-SecureBootUEFI'
    $state = Get-DoubleValue (Get-DoubleSection 'win11_requirements') 'secure_boot' $true
    if ($state -is [string]) {
        $PSCmdlet.ThrowTerminatingError([System.Management.Automation.ErrorRecord]::new(
            [System.PlatformNotSupportedException]::new('Cmdlet auf dieser Plattform nicht unterstuetzt: 0xC0000002'),
            'ConfirmSecureBootUEFI', 'NotImplemented', $null))
    }
    return [bool]$state
}

function Start-Sleep {
    [CmdletBinding(DefaultParameterSetName = 'Seconds')]
    param(
        [Parameter(ParameterSetName = 'Seconds', Mandatory = $true, Position = 0)][double]$Seconds,
        [Parameter(ParameterSetName = 'Milliseconds', Mandatory = $true)][int]$Milliseconds
    )
    $ms = $(if ($PSCmdlet.ParameterSetName -eq 'Seconds') { $Seconds * 1000 } else { $Milliseconds })
    Write-DoubleCall 'system' 'Start-Sleep' @{ milliseconds = $ms }
}
