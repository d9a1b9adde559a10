# corvane-probe: echo-values
# Stands for the program's scripts: one placeholder of each kind the engine fills, each assigned to a
# variable first so that the grammar check can find the literal it became, and each read back in the
# protocol form the program parses.
$text = __TEXT__
$items = __ITEMS__
$flag = __FLAG__

Write-Output ("VALUE|" + $text)
Write-Output ("COUNT|" + $items.Count)
foreach ($item in $items) {
    Write-Output ("ITEM|" + $item)
}
if ($flag) {
    Write-Output 'FLAG|1'
} else {
    Write-Output 'FLAG|0'
}
