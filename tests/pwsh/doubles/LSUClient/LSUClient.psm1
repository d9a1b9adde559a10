# Get-LSUpdate, Save-LSUpdate and Install-LSUpdate with the package and result objects LSUClient
# returns. Save-LSUpdate writes the package's file into -Path; Install-LSUpdate refuses a package
# whose file is not there, as the real one cannot install what was not downloaded.
#
# Fixture section (that of the simulated PC's scenarios):
#   "lenovo": {"packages": [{"ID": "...", "Title": "...", "Type": "BIOS", "Version": "...",
#                            "Severity": "Critical", "Size": N, "Unattended": true,
#                            "install": {"success": true, "pending": "NONE", "reason": ""},
#                            "install_error": "..."}],
#              "error": "..."}                     Get-LSUpdate throws this
Set-StrictMode -Version Latest

enum PendingAction { NONE; REBOOT_SUGGESTED; REBOOT_MANDATORY; SHUTDOWN }

function Get-LsuSection { Get-DoubleSection 'lenovo' }

function New-LsuPackage([hashtable]$Data) {
    $installer = [pscustomobject]@{
        Unattended = [bool](Get-DoubleValue $Data 'Unattended' $false)
        Command    = 'setup.exe /S'
    }
    $package = [pscustomobject]@{
        ID        = [string](Get-DoubleValue $Data 'ID' '')
        Title     = [string](Get-DoubleValue $Data 'Title' '')
        Type      = [string](Get-DoubleValue $Data 'Type' 'Driver')
        Category  = 'Double'
        Version   = [string](Get-DoubleValue $Data 'Version' '1.0')
        Severity  = [string](Get-DoubleValue $Data 'Severity' 'Recommended')
        ReleaseDate = [datetime]'2024-05-01'
        RebootType = 0
        Vendor    = 'Lenovo'
        Size      = [int64](Get-DoubleValue $Data 'Size' 0)
        Installer = $installer
        IsApplicable = $true
        IsInstalled  = $false
    }
    $package.PSObject.TypeNames.Insert(0, 'LenovoPackage')
    $package | Add-Member -NotePropertyName Fixture -NotePropertyValue $Data -PassThru | Out-Null
    return $package
}

function Assert-LsuPackage($Package) {
    if ($null -eq $Package -or $Package.PSObject.TypeNames[0] -ne 'LenovoPackage') {
        throw [System.ArgumentException]::new('Der Parameter -Package erwartet ein Paket von Get-LSUpdate.')
    }
}

function Get-LSUpdate {
    [CmdletBinding()]
    param([switch]$All, [switch]$FailUnsupportedDependencies, [string]$Model)
    Write-DoubleCall 'lsu' 'Get-LSUpdate'
    $section = Get-LsuSection
    if ($section.ContainsKey('error')) { throw [System.Exception]::new($section['error']) }
    foreach ($data in @(Get-DoubleValue $section 'packages' @())) { New-LsuPackage $data }
}

function Save-LSUpdate {
    [CmdletBinding()]
    param([Parameter(Mandatory = $true, ValueFromPipeline = $true)]$Package, [string]$Path = "$env:TEMP/LSUPackages",
          [switch]$Force, [switch]$ShowProgress)
    process {
        Assert-LsuPackage $Package
        Write-DoubleCall 'lsu' 'Save-LSUpdate' @{ id = $Package.ID; path = $Path }
        if ($Package.Fixture.ContainsKey('install_error')) { throw [System.Exception]::new($Package.Fixture['install_error']) }
        if (-not (Test-Path -LiteralPath $Path -PathType Container)) {
            throw [System.IO.DirectoryNotFoundException]::new("Der Ordner $Path existiert nicht.")
        }
        $folder = Join-Path $Path $Package.ID
        $null = New-Item -Path $folder -ItemType Directory -Force
        [System.IO.File]::WriteAllText((Join-Path $folder 'setup.exe'), 'package')
    }
}

function Install-LSUpdate {
    [CmdletBinding()]
    param([Parameter(Mandatory = $true, ValueFromPipeline = $true)]$Package, [string]$Path = "$env:TEMP/LSUPackages",
          [switch]$SaveBIOSUpdateInfoToRegistry, [switch]$DelayBIOSUpdateInfoToRegistry)
    process {
        Assert-LsuPackage $Package
        Write-DoubleCall 'lsu' 'Install-LSUpdate' @{ id = $Package.ID; path = $Path; save_bios_info = [bool]$SaveBIOSUpdateInfoToRegistry }
        if (-not (Test-Path -LiteralPath (Join-Path (Join-Path $Path $Package.ID) 'setup.exe'))) {
            throw [System.IO.FileNotFoundException]::new("Das Paket $($Package.ID) wurde nicht heruntergeladen.")
        }
        $install = Get-DoubleValue $Package.Fixture 'install' @{}
        [pscustomobject]@{
            ID            = $Package.ID
            Title         = $Package.Title
            Type          = $Package.Type
            Success       = [bool](Get-DoubleValue $install 'success' $true)
            FailureReason = [string](Get-DoubleValue $install 'reason' '')
            PendingAction = [PendingAction](Get-DoubleValue $install 'pending' 'NONE')
            ExitCode      = 0
            RunID         = [guid]::NewGuid()
        }
    }
}
