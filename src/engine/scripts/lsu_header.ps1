# The head of both LSUClient scripts. The import stands outside their try blocks: a module that
# cannot be loaded leaves PowerShell's own error text and no protocol line.
$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
$WarningPreference = 'SilentlyContinue'
$psd1 = __PSD1__
Import-Module $psd1 -Force
