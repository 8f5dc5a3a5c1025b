// The assembly's identity; the version is the library's (include/PVX.h).
using System.Reflection;

[assembly: AssemblyTitle("PVX.Net")]
[assembly: AssemblyDescription(".NET binding of the PVX vision measuring machine library")]
[assembly: AssemblyVersion("1.9.0.0")]
[assembly: AssemblyFileVersion("1.9.0.0")]
[assembly: AssemblyInformationalVersion("1.9.0")]
