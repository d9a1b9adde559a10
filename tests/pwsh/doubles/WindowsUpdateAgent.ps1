# The Windows Update Agent's automation objects (Microsoft.Update.Session and what hangs off it,
# Microsoft.Update.UpdateColl, Microsoft.Update.ServiceManager), with the members the scripts use
# and the agent's documented answers to misuse: a search with malformed criteria or for a service
# that was never registered, a download or installation of an empty collection, a callback that is
# not of the agent's callback interface, an index past the end. Each failure is the COMException
# with the agent's HRESULT, handed to the script inside PowerShell's MethodInvocationException as a
# COM object's would be (ConvertTo-MethodFailure).
#
# Fixture sections (those of the simulated PC's scenarios, plus a few keys only the doubles read):
#   "windows_update": {"updates": [{"kb": ["5034441"], "update_id": "GUID", "title": "...",
#                                   "size_bytes": N, "severity": "Critical" | null, "driver": false,
#                                   "online_only": false, "result": 2, "install_hresult": "0x...", "reboot": false,
#                                   "eula_accepted": true, "download_error": "...", "hresult": "0x...",
#                                   "download_result": [4, "0x80070070"]}],
#                      "search": {"error": "...", "hresult": "0x8024402C"},
#                      "install": {"error": "...", "error_after": N, "hresult": "0x..."},
#                      "register_error": "...", "register_hresult": "0x..."}
#   "feature_update": {"offered": ["title", ...], "other": ["title", ...], "progress": [0, 40, 100],
#                      "download": [2, "0x00000000"], "install": [2, "0x00000000"],
#                      "download_error": {"message": "", "hresult": "0x..."}, "install_error": {...},
#                      "reboot_required": true, "outcome": "normal" | "error", "message": "...",
#                      "hresult": "0x..."}
# An error's text is the system's text for its code; an empty one stands for a code the system has
# no text for (New-ComFailure).

$script:WuRegisteredServices = [System.Collections.Generic.List[string]]::new()
$script:WuInstallCount = 0

# The agent's IDs of its callback interfaces, which BeginDownload and BeginInstall query.
$script:WuCallbackInterfaces = @{
    DownloadProgress     = '8c3f1cdd-6173-4591-aebd-a56a53ca77c1'
    DownloadCompleted    = '77254866-9f5b-4c8e-b9e2-c77a8530d64b'
    InstallationProgress = 'e01402d5-f8da-43ba-a012-38894bd048f1'
    InstallationComplete = '45f4f6f3-d602-4f98-9a8a-3efa152ad2d3'
}

class WuStringCollection : System.Collections.IEnumerable {
    hidden [System.Collections.Generic.List[string]]$items = [System.Collections.Generic.List[string]]::new()
    [int]$Count = 0
    WuStringCollection([object[]]$values) {
        foreach ($v in $values) { $this.items.Add([string]$v) }
        $this.Count = $this.items.Count
    }
    [string] Item([int]$index) {
        try {
            if ($index -lt 0 -or $index -ge $this.items.Count) { throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057') }
            return $this.items[$index]
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'Item' 1) }
    }
    [System.Collections.IEnumerator] GetEnumerator() { return $this.items.GetEnumerator() }
}

class WuIdentity {
    [string]$UpdateID
    [int]$RevisionNumber = 200
}

class WuCategory {
    [string]$Name
    [string]$CategoryID
    [string]$Type = 'UpdateClassification'
}

class WuList : System.Collections.IEnumerable {
    hidden [System.Collections.Generic.List[object]]$items = [System.Collections.Generic.List[object]]::new()
    [int]$Count = 0
    [object] Item([int]$index) {
        try {
            if ($index -lt 0 -or $index -ge $this.items.Count) { throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057') }
            return $this.items[$index]
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'Item' 1) }
    }
    hidden [void] Append([object]$value) {
        $this.items.Add($value)
        $this.Count = $this.items.Count
    }
    [System.Collections.IEnumerator] GetEnumerator() { return $this.items.GetEnumerator() }
}

class WuUpdate {
    [string]$Title
    [string]$Description = ''
    [WuIdentity]$Identity
    [WuStringCollection]$KBArticleIDs
    [decimal]$MaxDownloadSize = 0
    [decimal]$MinDownloadSize = 0
    [object]$MsrcSeverity = $null  # the agent gives no value, not an empty text, when there is none
    [bool]$IsDownloaded = $false
    [bool]$IsInstalled = $false
    [bool]$IsMandatory = $false
    [bool]$IsUninstallable = $false
    [bool]$EulaAccepted = $true
    [int]$Type = 1  # UpdateType: 1 software, 2 driver
    [WuList]$Categories
    hidden [hashtable]$fixture
    [void] AcceptEula() {
        Write-DoubleCall 'wua' 'IUpdate.AcceptEula' @{ title = $this.Title }
        $this.EulaAccepted = $true
    }
}

class WuUpdateCollection : WuList {
    [int] Add([object]$update) {
        try {
            if ($update -isnot [WuUpdate]) { throw (New-ComFailure 'Typenkonflikt.' '0x80020005') }
            $this.Append($update)
            return $this.Count - 1
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'Add' 1) }
    }
    [void] Clear() { $this.items.Clear(); $this.Count = 0 }
}

class WuSearchResult {
    [int]$ResultCode = 2
    [WuUpdateCollection]$Updates
    [WuList]$Warnings = [WuList]::new()
}

class WuUpdateResult {
    [int]$ResultCode
    [int]$HResult
    [bool]$RebootRequired
}

class WuOperationResult {
    [int]$ResultCode = 2
    [int]$HResult = 0
    [bool]$RebootRequired = $false
    hidden [System.Collections.Generic.List[WuUpdateResult]]$perUpdate = [System.Collections.Generic.List[WuUpdateResult]]::new()
    [WuUpdateResult] GetUpdateResult([int]$index) {
        try {
            if ($index -lt 0 -or $index -ge $this.perUpdate.Count) { throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057') }
            return $this.perUpdate[$index]
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'GetUpdateResult' 1) }
    }
}

class WuProgress {
    [int]$PercentComplete
    [int]$CurrentUpdateIndex = 0
    [int]$CurrentUpdatePercentComplete
}

class WuJob {
    [bool]$IsCompleted = $false
    [object]$AsyncState = $null
    [WuUpdateCollection]$Updates
    hidden [object[]]$steps = @()
    hidden [int]$next = 0
    hidden [WuOperationResult]$result
    hidden [string]$phase
    [WuProgress] GetProgress() {
        $pct = 100
        if ($this.next -lt $this.steps.Count) { $pct = [int]$this.steps[$this.next]; $this.next++ }
        $this.IsCompleted = $this.next -ge $this.steps.Count
        Write-DoubleCall 'wua' ($this.phase + 'Job.GetProgress') @{ percent = $pct }
        $p = [WuProgress]::new()
        $p.PercentComplete = $pct
        $p.CurrentUpdatePercentComplete = $pct
        return $p
    }
    [void] RequestAbort() { Write-DoubleCall 'wua' ($this.phase + 'Job.RequestAbort') }
    [void] CleanUp() { }
}

class WuSearcher {
    [bool]$Online = $true
    [int]$ServerSelection = 0  # ServerSelection: 0 default, 1 managed server, 2 Windows Update, 3 others
    [string]$ServiceID = '00000000-0000-0000-0000-000000000000'
    [string]$ClientApplicationID = ''
    [bool]$IncludePotentiallySupersededUpdates = $false
    hidden [object]$session
    [WuSearchResult] Search([string]$criteria) {
        try { return Invoke-WuSearch $this $criteria } catch { throw (ConvertTo-MethodFailure $_.Exception 'Search' 1) }
    }
    [WuJob] BeginSearch([string]$criteria, [object]$onCompleted, [object]$state) {
        $job = [WuJob]::new()
        $job.phase = 'Search'
        $job.AsyncState = $state
        $job.result = $null
        $job.IsCompleted = $true
        $job | Add-Member -NotePropertyName SearchResult -NotePropertyValue (Invoke-WuSearch $this $criteria)
        return $job
    }
    [WuSearchResult] EndSearch([object]$job) { return $job.SearchResult }
    [int] GetTotalHistoryCount() {
        try { return Get-WuHistoryCount } catch { throw (ConvertTo-MethodFailure $_.Exception 'GetTotalHistoryCount' 0) }
    }
    [WuList] QueryHistory([int]$startIndex, [int]$count) {
        try { $page = [WuList]::new(); Add-WuHistoryPage $page $startIndex $count; return $page } catch { throw (ConvertTo-MethodFailure $_.Exception 'QueryHistory' 2) }
    }
}

# IUpdateHistoryEntry with every documented member.
class WuHistoryEntry {
    [int]$Operation = 1         # UpdateOperation: 1 installation, 2 uninstallation
    [int]$ResultCode = 2        # OperationResultCode
    [int]$HResult = 0
    [datetime]$Date
    [WuIdentity]$UpdateIdentity
    [string]$Title = ''
    [string]$Description = ''
    [int]$UnmappedResultCode = 0
    [string]$ClientApplicationID = ''
    [int]$ServerSelection = 0
    [string]$ServiceID = ''
    [WuStringCollection]$UninstallationSteps
    [string]$UninstallationNotes = ''
    [string]$SupportUrl = ''
    [WuList]$Categories
}

class WuDownloader {
    [object]$Updates = $null
    [string]$ClientApplicationID = ''
    [bool]$IsForced = $false
    [int]$Priority = 2
    hidden [object]$session
    [WuOperationResult] Download() {
        try { return Invoke-WuDownload $this } catch { throw (ConvertTo-MethodFailure $_.Exception 'Download' 0) }
    }
    [WuJob] BeginDownload([object]$onProgressChanged, [object]$onCompleted, [object]$state) {
        try {
            Assert-WuCallback $onProgressChanged 'DownloadProgress'
            Assert-WuCallback $onCompleted 'DownloadCompleted'
            return New-WuJob $this 'Download' $state
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'BeginDownload' 3) }
    }
    [WuOperationResult] EndDownload([object]$job) {
        try { return Complete-WuJob $job } catch { throw (ConvertTo-MethodFailure $_.Exception 'EndDownload' 1) }
    }
}

class WuInstaller {
    [object]$Updates = $null
    [string]$ClientApplicationID = ''
    [bool]$IsForced = $false
    [bool]$AllowSourcePrompts = $true
    [bool]$ForceQuiet = $false
    hidden [object]$session
    [WuOperationResult] Install() {
        try { return Invoke-WuInstall $this } catch { throw (ConvertTo-MethodFailure $_.Exception 'Install' 0) }
    }
    [WuOperationResult] Uninstall() {
        try { return Invoke-WuUninstall $this } catch { throw (ConvertTo-MethodFailure $_.Exception 'Uninstall' 0) }
    }
    [WuJob] BeginInstall([object]$onProgressChanged, [object]$onCompleted, [object]$state) {
        try {
            Assert-WuCallback $onProgressChanged 'InstallationProgress'
            Assert-WuCallback $onCompleted 'InstallationComplete'
            return New-WuJob $this 'Install' $state
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'BeginInstall' 3) }
    }
    [WuOperationResult] EndInstall([object]$job) {
        try { return Complete-WuJob $job } catch { throw (ConvertTo-MethodFailure $_.Exception 'EndInstall' 1) }
    }
}

class WuSession {
    [string]$ClientApplicationID = ''
    [bool]$ReadOnly = $false
    [WuSearcher] CreateUpdateSearcher() {
        Write-DoubleCall 'wua' 'IUpdateSession.CreateUpdateSearcher' @{ client_application_id = $this.ClientApplicationID }
        $s = [WuSearcher]::new()
        $s.session = $this
        return $s
    }
    [WuDownloader] CreateUpdateDownloader() {
        Write-DoubleCall 'wua' 'IUpdateSession.CreateUpdateDownloader'
        $d = [WuDownloader]::new()
        $d.session = $this
        return $d
    }
    [WuInstaller] CreateUpdateInstaller() {
        Write-DoubleCall 'wua' 'IUpdateSession.CreateUpdateInstaller'
        $i = [WuInstaller]::new()
        $i.session = $this
        return $i
    }
}

class WuServiceRegistration {
    [int]$RegistrationState = 3
    [string]$ServiceID
    [bool]$IsPendingRegistrationWithAU = $false
}

class WuServiceManager {
    [string]$ClientApplicationID = ''
    [WuServiceRegistration] AddService2([string]$serviceID, [int]$flags, [string]$authorizationCabPath) {
        try {
            return Register-WuService $this $serviceID $flags $authorizationCabPath
        } catch { throw (ConvertTo-MethodFailure $_.Exception 'AddService2' 3) }
    }
}

function Assert-WuCallback($Callback, [string]$Kind) {
    $wanted = $script:WuCallbackInterfaces[$Kind]
    $ok = $null -ne $Callback -and
        @($Callback.GetType().GetInterfaces() | Where-Object { $_.GUID.ToString() -eq $wanted }).Count -eq 1
    Write-DoubleCall 'wua' 'Callback' @{ kind = $Kind; accepted = $ok; type = $(if ($null -eq $Callback) { $null } else { $Callback.GetType().FullName }) }
    if (-not $ok) { throw (New-ComFailure 'Schnittstelle nicht unterstuetzt' '0x80004002') }
}

function Register-WuService($Manager, [string]$ServiceID, [int]$Flags, [string]$CabPath) {
    $section = Get-DoubleSection 'windows_update'
    Write-DoubleCall 'wua' 'IUpdateServiceManager2.AddService2' @{
        service_id = $ServiceID; flags = $Flags; authorization_cab = $CabPath
        client_application_id = $Manager.ClientApplicationID
    }
    if ($ServiceID -notmatch '^[0-9a-fA-F]{8}-([0-9a-fA-F]{4}-){3}[0-9a-fA-F]{12}$') {
        throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057')
    }
    if ($Flags -lt 0 -or $Flags -gt 7) { throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057') }
    if ($section.ContainsKey('register_error')) {
        throw (New-ComFailure $section['register_error'] (Get-DoubleValue $section 'register_hresult' '0x80244022'))
    }
    $script:WuRegisteredServices.Add($ServiceID.ToLowerInvariant())
    $r = [WuServiceRegistration]::new()
    $r.ServiceID = $ServiceID
    return $r
}

function New-WuUpdate([hashtable]$Data, [string]$Category) {
    $u = [WuUpdate]::new()
    $u.Title = Get-DoubleValue $Data 'title' ''
    $u.Identity = [WuIdentity]::new()
    $u.Identity.UpdateID = Get-DoubleValue $Data 'update_id' ([guid]::Empty.ToString())
    $u.KBArticleIDs = [WuStringCollection]::new(@(Get-DoubleValue $Data 'kb' @()))
    $u.MaxDownloadSize = [decimal](Get-DoubleValue $Data 'size_bytes' 0)
    if ($Data.ContainsKey('severity')) { $u.MsrcSeverity = $Data['severity'] }
    $u.Type = $(if (Get-DoubleValue $Data 'driver' $false) { 2 } else { 1 })
    $u.EulaAccepted = Get-DoubleValue $Data 'eula_accepted' $true
    $u.IsMandatory = Get-DoubleValue $Data 'mandatory' $false
    $u.IsUninstallable = Get-DoubleValue $Data 'uninstallable' $false
    # IsHidden is read and written; the agent refuses to hide a mandatory update with
    # WU_E_INVALID_OPERATION, which PowerShell hands on inside its "Exception setting" wrapper.
    $u | Add-Member -MemberType NoteProperty -Name HiddenState -Value ([bool](Get-DoubleValue $Data 'hidden' $false))
    $u | Add-Member -MemberType ScriptProperty -Name IsHidden -Value { $this.HiddenState } -SecondValue {
        param([bool]$value)
        Write-DoubleCall 'wua' 'IUpdate.IsHidden' @{ title = $this.Title; value = $value; mandatory = $this.IsMandatory }
        if ($value -and $this.IsMandatory) { throw (New-ComFailure '' '0x80240036') }
        $this.HiddenState = $value
    }
    $u.Categories = [WuList]::new()
    $c = [WuCategory]::new()
    $c.Name = $(if ($Category) { $Category } elseif ($u.Type -eq 2) { 'Drivers' } else { 'Security Updates' })
    $u.Categories.Append($c)
    $u.fixture = $Data
    return $u
}

# The criteria language the scripts use: conditions joined by "and", alternatives by "or".
function Test-WuCriteria([string]$Criteria) {
    $condition = "(IsInstalled=[01]|IsHidden=[01]|Type='(Software|Driver)'|DeploymentAction='(Installation|OptionalInstallation|Uninstallation)')"
    return $Criteria -cmatch "^$condition( (and|or) $condition)*$"
}

function Invoke-WuSearch($Searcher, [string]$Criteria) {
    Write-DoubleCall 'wua' 'IUpdateSearcher.Search' @{
        criteria = $Criteria; server_selection = $Searcher.ServerSelection; service_id = $Searcher.ServiceID
        online = $Searcher.Online; client_application_id = $Searcher.session.ClientApplicationID
    }
    # The agent's own codes have no text of the system's: their message is the bare code.
    if (-not (Test-WuCriteria $Criteria)) { throw (New-ComFailure '' '0x80240032') }  # WU_E_INVALID_CRITERIA
    $online = $false
    if ($Searcher.ServerSelection -eq 3) {
        if (-not $script:WuRegisteredServices.Contains($Searcher.ServiceID.ToLowerInvariant())) {
            throw (New-ComFailure '' '0x80248014')  # WU_E_DS_UNKNOWNSERVICE
        }
        $online = $true
    }
    $result = [WuSearchResult]::new()
    $result.Updates = [WuUpdateCollection]::new()
    if ($Criteria -like "*DeploymentAction=*") {
        $feature = Get-DoubleSection 'feature_update'
        if ((Get-DoubleValue $feature 'outcome' 'normal') -eq 'error') {
            throw (New-ComFailure (Get-DoubleValue $feature 'message' 'Fehler') (Get-DoubleValue $feature 'hresult' '0x80072EE2'))
        }
        foreach ($title in @(Get-DoubleValue $feature 'other' @())) {
            $null = $result.Updates.Add((New-WuUpdate @{ title = $title; update_id = [guid]::NewGuid().ToString() } 'Security Updates'))
        }
        foreach ($title in @(Get-DoubleValue $feature 'offered' @())) {
            $null = $result.Updates.Add((New-WuUpdate @{ title = $title; update_id = [guid]::NewGuid().ToString(); eula_accepted = $false } 'Upgrades'))
        }
        return $result
    }
    $section = Get-DoubleSection 'windows_update'
    $search = Get-DoubleValue $section 'search' @{}
    if ($search.ContainsKey('error')) {
        throw (New-ComFailure $search['error'] (Get-DoubleValue $search 'hresult' '0x8024402C'))
    }
    $drivers = $Criteria -like "*Type='Driver'*" -or $Criteria -notlike "*Type=*"
    $list = $(if ($Criteria -like '*IsInstalled=1*') { 'installed' } else { 'updates' })
    foreach ($data in @(Get-DoubleValue $section $list @())) {
        if ((Get-DoubleValue $data 'driver' $false) -and -not $drivers) { continue }
        $hidden = [bool](Get-DoubleValue $data 'hidden' $false)
        if ($Criteria -like '*IsHidden=1*' -and -not $hidden) { continue }
        if ($Criteria -like '*IsHidden=0*' -and $hidden) { continue }
        if ((Get-DoubleValue $data 'online_only' $false) -and -not $online) { continue }
        $null = $result.Updates.Add((New-WuUpdate $data ''))
    }
    return $result
}

function Get-WuUpdates($Operation, [string]$Name) {
    if ($null -eq $Operation.Updates -or $Operation.Updates.Count -eq 0) {
        Write-DoubleCall 'wua' $Name @{ titles = @() }
        throw (New-ComFailure '' '0x80240024')  # WU_E_NO_UPDATE
    }
    $titles = @(foreach ($u in $Operation.Updates) { $u.Title })
    Write-DoubleCall 'wua' $Name @{ titles = $titles; client_application_id = $Operation.session.ClientApplicationID }
    return @($Operation.Updates)
}

function Invoke-WuDownload($Downloader) {
    $updates = Get-WuUpdates $Downloader 'IUpdateDownloader.Download'
    $r = [WuOperationResult]::new()
    foreach ($u in $updates) {
        if ($u.fixture.ContainsKey('download_error')) {
            throw (New-ComFailure $u.fixture['download_error'] (Get-DoubleValue $u.fixture 'hresult' '0x80246008'))
        }
        $ur = [WuUpdateResult]::new()
        if ($u.fixture.ContainsKey('download_result')) {
            # A download the agent ends as failed without throwing: [result code, "0xHRESULT"].
            $failed = @($u.fixture['download_result'])
            $ur.ResultCode = [int]$failed[0]
            $ur.HResult = ConvertTo-HResult $failed[1]
            $r.ResultCode = $ur.ResultCode
            $r.HResult = $ur.HResult
        } else {
            $u.IsDownloaded = $true
            $ur.ResultCode = 2
        }
        $r.perUpdate.Add($ur)
    }
    return $r
}

function Invoke-WuInstall($Installer) {
    $updates = Get-WuUpdates $Installer 'IUpdateInstaller.Install'
    $install = Get-DoubleValue (Get-DoubleSection 'windows_update') 'install' @{}
    $r = [WuOperationResult]::new()
    foreach ($u in $updates) {
        $after = [int](Get-DoubleValue $install 'error_after' -1)
        if ($install.ContainsKey('error') -and $script:WuInstallCount -ge [math]::Max($after, 0)) {
            throw (New-ComFailure $install['error'] (Get-DoubleValue $install 'hresult' '0x80240020'))
        }
        $script:WuInstallCount++
        $ur = [WuUpdateResult]::new()
        $ur.ResultCode = $(if ($u.IsDownloaded) { [int](Get-DoubleValue $u.fixture 'result' 2) } else { 4 })
        $ur.HResult = $(if ($u.IsDownloaded) { ConvertTo-HResult (Get-DoubleValue $u.fixture 'install_hresult' 0) } else { ConvertTo-HResult '0x80240022' })
        $ur.RebootRequired = $u.IsDownloaded -and [bool](Get-DoubleValue $u.fixture 'reboot' $false)
        $r.perUpdate.Add($ur)
        if ($ur.RebootRequired) { $r.RebootRequired = $true }
        if ($ur.ResultCode -gt $r.ResultCode) { $r.ResultCode = $ur.ResultCode }
    }
    return $r
}

function Get-WuHistoryCount {
    $section = Get-DoubleSection 'windows_update'
    Write-DoubleCall 'wua' 'IUpdateSearcher.GetTotalHistoryCount'
    if ($section.ContainsKey('history_error')) { throw (New-ComFailure $section['history_error'] '0x8024001E') }
    return @(Get-DoubleValue $section 'history' @()).Count
}

# The agent's entries from startIndex on, at most count of them; a negative index or a count below
# one is E_INVALIDARG.
function Add-WuHistoryPage($Page, [int]$Start, [int]$Count) {
    Write-DoubleCall 'wua' 'IUpdateSearcher.QueryHistory' @{ start = $Start; count = $Count }
    if ($Start -lt 0 -or $Count -lt 1) { throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057') }
    $all = @(Get-DoubleValue (Get-DoubleSection 'windows_update') 'history' @())
    for ($i = $Start; $i -lt [math]::Min($all.Count, $Start + $Count); $i++) {
        $data = $all[$i]
        $e = [WuHistoryEntry]::new()
        $e.Operation = [int](Get-DoubleValue $data 'operation' 1)
        $e.ResultCode = [int](Get-DoubleValue $data 'result' 2)
        $e.HResult = ConvertTo-HResult (Get-DoubleValue $data 'hresult' 0)
        # A DATE from COM carries no kind; the agent means UTC.
        # ConvertFrom-Json has read the fixture's time already, possibly as local time.
        $when = Get-DoubleValue $data 'date' '2000-01-01T00:00:00Z'
        if ($when -isnot [datetime]) {
            $when = [datetime]::ParseExact($when, "yyyy-MM-dd'T'HH:mm:ss'Z'", [System.Globalization.CultureInfo]::InvariantCulture,
                [System.Globalization.DateTimeStyles]::AdjustToUniversal -bor [System.Globalization.DateTimeStyles]::AssumeUniversal)
        }
        $e.Date = [datetime]::SpecifyKind($when.ToUniversalTime(), 'Unspecified')
        $e.UpdateIdentity = [WuIdentity]::new()
        $e.UpdateIdentity.UpdateID = Get-DoubleValue $data 'update_id' ([guid]::Empty.ToString())
        $e.Title = Get-DoubleValue $data 'title' ''
        $e.Description = Get-DoubleValue $data 'description' ''
        $e.ClientApplicationID = Get-DoubleValue $data 'client' ''
        $e.UninstallationSteps = [WuStringCollection]::new(@())
        $e.SupportUrl = Get-DoubleValue $data 'support_url' ''
        $e.Categories = [WuList]::new()
        $Page.Append($e)
    }
}

function Invoke-WuUninstall($Installer) {
    $updates = Get-WuUpdates $Installer 'IUpdateInstaller.Uninstall'
    $r = [WuOperationResult]::new()
    foreach ($u in $updates) {
        # The agent refuses an update that cannot be removed (WU_E_INVALID_OPERATION).
        if (-not $u.IsUninstallable) { throw (New-ComFailure '' '0x80240036') }
        $ur = [WuUpdateResult]::new()
        $ur.ResultCode = [int](Get-DoubleValue $u.fixture 'uninstall_result' 2)
        $ur.HResult = ConvertTo-HResult (Get-DoubleValue $u.fixture 'uninstall_hresult' 0)
        $ur.RebootRequired = [bool](Get-DoubleValue $u.fixture 'reboot' $false)
        $r.perUpdate.Add($ur)
        if ($ur.RebootRequired) { $r.RebootRequired = $true }
        $r.ResultCode = $ur.ResultCode
    }
    return $r
}

function New-WuJob($Operation, [string]$Phase, $State) {
    $updates = Get-WuUpdates $Operation ('IUpdate' + $(if ($Phase -eq 'Download') { 'Downloader.BeginDownload' } else { 'Installer.BeginInstall' }))
    $feature = Get-DoubleSection 'feature_update'
    # The call itself refused (no connection, a full disk): a COMException, no job.
    $refusal = Get-DoubleValue $feature ($Phase.ToLowerInvariant() + '_error') $null
    if ($null -ne $refusal) {
        throw (New-ComFailure (Get-DoubleValue $refusal 'message' '') (Get-DoubleValue $refusal 'hresult' '0x80004005'))
    }
    $job = [WuJob]::new()
    $job.phase = $Phase
    $job.AsyncState = $State
    $job.Updates = $Operation.Updates
    # Without a word in the fixture the job goes from 0 to 100, as the simulated PC prints it.
    $job.steps = @(Get-DoubleValue $feature 'progress' @(0, 100))
    $job.IsCompleted = $job.steps.Count -eq 0
    $outcome = @(Get-DoubleValue $feature $Phase.ToLowerInvariant() @(2, '0x00000000'))
    $r = [WuOperationResult]::new()
    $r.ResultCode = [int]$outcome[0]
    $r.HResult = ConvertTo-HResult $outcome[1]
    if ($Phase -eq 'Install') { $r.RebootRequired = [bool](Get-DoubleValue $feature 'reboot_required' $false) }
    foreach ($u in $updates) {
        $ur = [WuUpdateResult]::new()
        $ur.ResultCode = $r.ResultCode
        $ur.HResult = $r.HResult
        $ur.RebootRequired = $r.RebootRequired
        $r.perUpdate.Add($ur)
        if ($Phase -eq 'Download') { $u.IsDownloaded = $true }
    }
    $job.result = $r
    return $job
}

function Complete-WuJob($Job) {
    if ($Job -isnot [WuJob]) { throw (New-ComFailure 'Der Parameter ist falsch.' '0x80070057') }
    Write-DoubleCall 'wua' ('End' + $Job.phase) @{ completed = $Job.IsCompleted }
    return $Job.result
}

function New-Object {
    [CmdletBinding(DefaultParameterSetName = 'Net')]
    param(
        [Parameter(ParameterSetName = 'Net', Mandatory = $true, Position = 0)][string]$TypeName,
        [Parameter(ParameterSetName = 'Net', Position = 1)][object[]]$ArgumentList,
        [Parameter(ParameterSetName = 'Com', Mandatory = $true)][string]$ComObject,
        [Parameter(ParameterSetName = 'Com')][switch]$Strict,
        [hashtable]$Property
    )
    if ($PSCmdlet.ParameterSetName -eq 'Net') {
        return Microsoft.PowerShell.Utility\New-Object @PSBoundParameters
    }
    Write-DoubleCall 'com' 'New-Object' @{ prog_id = $ComObject; strict = [bool]$Strict }
    # Written whole, as the cmdlet writes it: a collection returned from a function would be
    # enumerated, and an empty one would arrive as nothing at all.
    switch ($ComObject) {
        'Microsoft.Update.Session' { $PSCmdlet.WriteObject([WuSession]::new(), $false); return }
        'Microsoft.Update.UpdateColl' { $PSCmdlet.WriteObject([WuUpdateCollection]::new(), $false); return }
        'Microsoft.Update.ServiceManager' { $PSCmdlet.WriteObject([WuServiceManager]::new(), $false); return }
    }
    $failure = New-ComFailure "Fehler beim Abrufen der COM-Klassenfactory fuer die Komponente $ComObject aufgrund des folgenden Fehlers: 80040154 Klasse nicht registriert" '0x80040154'
    $PSCmdlet.ThrowTerminatingError([System.Management.Automation.ErrorRecord]::new(
        $failure, 'NoCOMClassIdentified', 'ResourceUnavailable', $ComObject))
}
