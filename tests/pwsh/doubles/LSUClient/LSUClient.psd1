# The double of Lenovo's LSUClient module, imported by the Lenovo scripts through its manifest path
# as the real module is.
@{
    RootModule        = 'LSUClient.psm1'
    ModuleVersion     = '1.7.1'
    GUID              = 'f5f4c4a1-7d25-4e0a-9c6b-0d7e2b1c3a11'
    FunctionsToExport = @('Get-LSUpdate', 'Save-LSUpdate', 'Install-LSUpdate')
}
