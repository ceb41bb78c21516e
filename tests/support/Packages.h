#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

/// Packages made by tools/make-package with the development keys of the build.
namespace test {

/// The bytes of a package's files by name.
using PackageFiles = std::map<std::string, std::string>;

/// Runs a program to its end; throws unless it succeeds.
void run(const std::vector<std::string>& command);

/// Runs tools/make-package with the keys of this build; throws unless it succeeds.
void makePackage(const std::vector<std::string>& arguments);

/// Writes the files into the directory and signs it. Unless it has one by then, it gets a "package.xml" of version
/// "2.0" that names "ar.xml" and "cert.pem".
void makeDirectoryPackage(const std::filesystem::path& directory, const PackageFiles& files = {});

/// The files of a sample package as the build made them, without its certificate, with the sample's script or
/// another.
PackageFiles sampleFiles(const std::string& name, const std::string& script = {});

/// Writes a container of what makeDirectoryPackage() makes of the files.
void makeContainer(const std::filesystem::path& container, const PackageFiles& files);

} // namespace test
