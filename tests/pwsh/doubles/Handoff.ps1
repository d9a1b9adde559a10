# The installer hand-off's checks and start: Get-AuthenticodeSignature answers from the fixture with
# a real certificate of the named signer, and Start-Process records what would be started.
#
# Fixture section:
#   "signature": {"status": "Valid" | "NotSigned" | "HashMismatch" | ..., "signer": "Halvorn GmbH"}

function Get-AuthenticodeSignature {
    [CmdletBinding()]
    param([Parameter(Mandatory = $true)][string]$LiteralPath)
    $section = Get-DoubleSection 'signature'
    $status = Get-DoubleValue $section 'status' 'NotSigned'
    $signer = Get-DoubleValue $section 'signer' ''
    Write-DoubleCall 'signature' 'Get-AuthenticodeSignature' @{ path = $LiteralPath; exists = (Test-Path -LiteralPath $LiteralPath) }
    $certificate = $null
    if ($signer) {
        $key = [System.Security.Cryptography.RSA]::Create(2048)
        $name = [System.Security.Cryptography.X509Certificates.X500DistinguishedNameBuilder]::new()
        $name.AddCommonName($signer)
        $request = [System.Security.Cryptography.X509Certificates.CertificateRequest]::new(
            $name.Build(), $key, [System.Security.Cryptography.HashAlgorithmName]::SHA256,
            [System.Security.Cryptography.RSASignaturePadding]::Pkcs1)
        $certificate = $request.CreateSelfSigned([datetimeoffset]::Now.AddDays(-1), [datetimeoffset]::Now.AddDays(1))
    }
    return [pscustomobject]@{
        Status            = [System.Management.Automation.SignatureStatus]$status
        StatusMessage     = "Signaturstatus $status"
        SignerCertificate = $certificate
        Path              = $LiteralPath
    }
}

function Start-Process {
    [CmdletBinding()]
    param(
        [Parameter(Mandatory = $true, Position = 0)][string]$FilePath,
        [Parameter(Position = 1)][string[]]$ArgumentList = @(),
        [switch]$Wait,
        [switch]$PassThru,
        [string]$WorkingDirectory
    )
    Write-DoubleCall 'process' 'Start-Process' @{ file = $FilePath; arguments = @($ArgumentList) }
}
