# Asks System Restore for a restore point. Runs inside the script frame: a refusal (System Restore
# off, no rights) arrives as the frame's ERROR: line. Windows makes at most one such point in 24
# hours and says so only with a warning, which then stands before the OK.
$description = __DESCRIPTION__
Checkpoint-Computer -Description $description -RestorePointType 'MODIFY_SETTINGS'
Write-Output 'OK'
