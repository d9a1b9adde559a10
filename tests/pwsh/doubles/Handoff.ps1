# The installer hand-off's checks and start: Get-AuthenticodeSignature answers from the fixture with
# a real certificate, the one in the fixture's certificate file (DER, as openssl writes it) or one
# made on the spot for the named signer with a fresh key, and Start-Process records what would be
# started. Get-FileHash is PowerShell's own.
#
# Fixture section ("key_sha256" is for the simulated PC's recogniser, not read here):
#   "signature": {"status": "Valid" | "NotSigned" | "HashMismatch" | ..., "signer": "Halvorn GmbH",
#                 "certificate": "<path of a DER certificate>"}

function Get-AuthenticodeSignature {
    [CmdletBinding()]
    param([Parameter(Mandatory = $true)][string]$LiteralPath)
    $section = Get-DoubleSection 'signature'
    $status = Get-DoubleValue $section 'status' 'NotSigned'
    $signer = Get-DoubleValue $section 'signer' ''
    $certificateFile = Get-DoubleValue $section 'certificate' ''
    Write-DoubleCall 'signature' 'Get-AuthenticodeSignature' @{ path = $LiteralPath; exists = (Test-Path -LiteralPath $LiteralPath) }
    $certificate = $null
    if ($certificateFile) {
        $certificate = [System.Security.Cryptography.X509Certificates.X509Certificate2]::new(
            [System.IO.File]::ReadAllBytes($certificateFile))
    } elseif ($signer) {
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
