$source = @'
using System;
using System.Runtime.InteropServices;

namespace Corvane
{
    [ComImport, Guid("8C3F1CDD-6173-4591-AEBD-A56A53CA77C1"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ICvDlProg
    {
        void Invoke([MarshalAs(UnmanagedType.IUnknown)] object job, [MarshalAs(UnmanagedType.IUnknown)] object args);
    }

    [ComImport, Guid("77254866-9F5B-4C8E-B9E2-C77A8530D64B"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ICvDlDone
    {
        void Invoke([MarshalAs(UnmanagedType.IUnknown)] object job, [MarshalAs(UnmanagedType.IUnknown)] object args);
    }

    [ComImport, Guid("E01402D5-F8DA-43BA-A012-38894BD048F1"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ICvInProg
    {
        void Invoke([MarshalAs(UnmanagedType.IUnknown)] object job, [MarshalAs(UnmanagedType.IUnknown)] object args);
    }

    [ComImport, Guid("45F4F6F3-D602-4F98-9A8A-3EFA152AD2D3"), InterfaceType(ComInterfaceType.InterfaceIsIUnknown)]
    public interface ICvInDone
    {
        void Invoke([MarshalAs(UnmanagedType.IUnknown)] object job, [MarshalAs(UnmanagedType.IUnknown)] object args);
    }

    // The agent's asynchronous calls want callback objects; progress is polled from the job instead.
    [ComVisible(true), ClassInterface(ClassInterfaceType.None)]
    public class CvCallback : ICvDlProg, ICvDlDone, ICvInProg, ICvInDone
    {
        void ICvDlProg.Invoke(object job, object args) { }
        void ICvDlDone.Invoke(object job, object args) { }
        void ICvInProg.Invoke(object job, object args) { }
        void ICvInDone.Invoke(object job, object args) { }
    }
}
'@
Add-Type -TypeDefinition $source -Language CSharp
$callback = New-Object Corvane.CvCallback

$session = New-Object -ComObject 'Microsoft.Update.Session'
$session.ClientApplicationID = 'Corvane'
$searcher = $session.CreateUpdateSearcher()
# The public Windows Update service, whatever update server a policy names.
$searcher.ServerSelection = 2
Write-Output 'SEARCH'
# Feature updates are offered as optional updates; a search for uninstalled software misses them.
$result = $searcher.Search("IsInstalled=0 and DeploymentAction='OptionalInstallation' or IsInstalled=0 and DeploymentAction='Installation'")
$upgrades = @()
foreach ($update in $result.Updates) {
    $isUpgrade = $false
    foreach ($category in $update.Categories) {
        if ($category.Name -eq 'Upgrades') { $isUpgrade = $true }
    }
    if ($isUpgrade) {
        $upgrades += $update
        Write-Output ('OFFERED|' + $update.Title)
    }
}

$chosen = $null
$chosenVersion = ''
foreach ($version in @(__VERSIONS__)) {
    foreach ($update in $upgrades) {
        if ($update.Title -match ('\b' + $version + '\b')) {
            $chosen = $update
            $chosenVersion = $version
            break
        }
    }
    if ($null -ne $chosen) { break }
}
if ($null -eq $chosen) {
    Write-Output 'NOTFOUND'
    exit 0
}

Write-Output ('FOUND|' + $chosenVersion + '|' + $chosen.Title)
if (-not $chosen.EulaAccepted) { $chosen.AcceptEula() }
$collection = New-Object -ComObject 'Microsoft.Update.UpdateColl'
$null = $collection.Add($chosen)

$downloader = $session.CreateUpdateDownloader()
$downloader.Updates = $collection
$job = $downloader.BeginDownload($callback, $callback, $null)
$last = -1
while (-not $job.IsCompleted) {
    $pct = $job.GetProgress().PercentComplete
    if ($pct -ne $last) {
        Write-Output ('PCT|download|' + $pct)
        $last = $pct
    }
    Start-Sleep -Seconds 2
}
$download = $downloader.EndDownload($job)
$code = [int]$download.ResultCode
# A negative HRESULT prints as its unsigned 32-bit value: .NET's hexadecimal form of an Int32.
Write-Output ('DOWNLOAD_RESULT|' + $code + '|0x' + ([int]$download.HResult).ToString('X8'))
if ($code -ne 2 -and $code -ne 3) { exit 0 }

$installer = $session.CreateUpdateInstaller()
$installer.Updates = $collection
$job = $installer.BeginInstall($callback, $callback, $null)
$last = -1
while (-not $job.IsCompleted) {
    $pct = $job.GetProgress().PercentComplete
    if ($pct -ne $last) {
        Write-Output ('PCT|install|' + $pct)
        $last = $pct
    }
    Start-Sleep -Seconds 2
}
$install = $installer.EndInstall($job)
Write-Output ('INSTALL_RESULT|' + [int]$install.ResultCode + '|0x' + ([int]$install.HResult).ToString('X8'))
Write-Output ('REBOOT_REQUIRED|' + $install.RebootRequired)
