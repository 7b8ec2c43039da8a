#!/usr/bin/env bash
# Makes JUCE 8.0.6 available to the build, once per machine and version.
#
# Where Debian's juce-modules-source 8.0.6 is installed (Debian 13 and later)
# there is nothing to do: CMake finds it. Otherwise (Debian 12) this fetches
# Debian 13's source package juce 8.0.6+ds-2 with apt, through a private apt
# configuration kept in the cache folder (its own sources list, lists and
# archives, and none of the machine's update hooks; the machine's apt
# configuration is not touched, and apt checks signatures and checksums as
# usual), unpacks it with Debian's patches, checks its version, builds
# juceaide with JUCE's own CMake and installs the result into
#
#     $UNINSTALLER_CACHE_DIR/juce-8.0.6/install     (default cache: .cache/)
#
# where the project's CMake finds it. The tree is put in place only once it
# is whole, and carries the mark .complete; the project's CMake takes no
# install without it, and this script replaces one. An unreachable mirror, a
# signature or checksum that fails, a package dpkg-source cannot unpack, or
# a version other than 8.0.6 stops it with a message naming the cause.
#
# Environment:
#   UNINSTALLER_CACHE_DIR       the cache folder
#   UNINSTALLER_DEBIAN_MIRROR   the mirror to fetch from (default: the one the
#                               machine's apt uses for bookworm)
#   UNINSTALLER_DEBIAN_KEYRING  the keyring the mirror's index must be signed
#                               with (default: Debian's archive keyring)
set -euo pipefail
cd "$(dirname "$0")/.."

juce_version=8.0.6
debian_version=8.0.6+ds-2
cache_dir=${UNINSTALLER_CACHE_DIR:-$PWD/.cache}
juce_dir="$cache_dir/juce-$juce_version"
prefix="$juce_dir/install"
stamp="$prefix/.complete"

say() { echo "install-juce: $*"; }
fail() {
    echo "install-juce: $1" >&2
    shift
    for line in "$@"; do echo "install-juce:   $line" >&2; done
    exit 1
}

if [ -f "$stamp" ]; then
    say "JUCE $juce_version is installed in $prefix"
    exit 0
fi

installed=$(dpkg-query -W -f='${Version} ${Status}' juce-modules-source 2>/dev/null || true)
if [[ $installed == "$juce_version"*"install ok installed" ]]; then
    say "using Debian's juce-modules-source ${installed%% *}"
    exit 0
fi

# An install without its mark is one an earlier run did not finish.
if [ -e "$prefix" ]; then
    say "removing the incomplete install in $prefix (an earlier run did not finish it)"
    rm -rf "$prefix"
fi

for tool in apt-get dpkg-source dpkg-parsechangelog cmake ninja; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing" "scripts/setup.sh installs it"
done

keyring=${UNINSTALLER_DEBIAN_KEYRING:-}
if [ -n "$keyring" ]; then
    [ -f "$keyring" ] || fail "the keyring UNINSTALLER_DEBIAN_KEYRING names is missing ($keyring)"
else
    keyring=/usr/share/keyrings/debian-archive-trixie-stable.gpg
    [ -f "$keyring" ] || keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    [ -f "$keyring" ] || fail "Debian's archive keyring is missing ($keyring)" "install the package debian-archive-keyring"
fi

mirror=${UNINSTALLER_DEBIAN_MIRROR:-}
if [ -z "$mirror" ]; then
    # The mirror the machine's apt takes bookworm's main packages from.
    mirror=$(apt-cache policy 2>/dev/null | awk '$3 ~ /^(bookworm|stable|oldstable)\/main$/ && $2 ~ /^(https?|file):/ { print $2; exit }')
fi
[ -n "$mirror" ] || fail "cannot tell which Debian mirror the machine's apt uses" \
    "set UNINSTALLER_DEBIAN_MIRROR to a Debian mirror, e.g. UNINSTALLER_DEBIAN_MIRROR=http://HOST/debian"

mkdir -p "$juce_dir"
work=$(mktemp -d "$juce_dir/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A private apt: only this sources list, and lists, archives and caches of
# its own, so that nothing the machine's apt knows changes. The machine's
# apt.conf.d still applies (a proxy, say), but not its update hooks, which
# would refresh the machine's own catalogues, nor a setting that would let
# an unsigned index through.
apt_dir="$juce_dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/etc/preferences.d"
echo "deb-src [signed-by=$keyring] $mirror trixie main" >"$apt_dir/etc/sources.list"
cat >"$apt_dir/etc/apt.conf" <<'EOF'
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
Acquire::AllowInsecureRepositories "false";
Acquire::AllowDowngradeToInsecureRepositories "false";
APT::Get::AllowUnauthenticated "false";
EOF
apt_options=(
    -c "$apt_dir/etc/apt.conf"
    -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
    -o "Dir::Etc::Preferences=$apt_dir/etc/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Get::List-Cleanup=false"
    -o "Debug::NoLocking=true"
)
mkdir -p "$apt_dir/etc/sources.list.d"

# apt fetches as its unprivileged user where it can write the folder.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt:root "$apt_dir/lists" "$apt_dir/cache" "$work"
fi

# apt_failure LOG WHAT: stops with the cause of apt's failure to fetch WHAT,
# as its log shows it.
apt_failure() {
    local log=$1 what=$2 file
    tail -n 20 "$log" >&2
    if grep -qE 'GPG error|NO_PUBKEY|BADSIG|EXPKEYSIG|REVKEYSIG|is not signed|signatures were invalid' "$log"; then
        fail "the signature of trixie's index on $mirror does not verify against the keyring $keyring" \
            "the mirror may be serving altered files: use another mirror (UNINSTALLER_DEBIAN_MIRROR);" \
            "if Debian has changed its archive key, update the package debian-archive-keyring"
    fi
    if grep -qE 'Hash Sum mismatch|Size mismatch|File has unexpected size' "$log"; then
        file=$(sed -nE 's/^[EW]: Failed to fetch ([^ ]+) +(Hash Sum mismatch|Size mismatch|File has unexpected size).*/\1/p' "$log" | head -n 1)
        file=${file##*/}
        file=${file//%2b/+}
        fail "${file:-a file} on $mirror fails its checksum in trixie's signed index" \
            "the mirror may be in the middle of an update: run again later, or use another mirror (UNINSTALLER_DEBIAN_MIRROR)"
    fi
    if grep -qE 'Unable to find a source package|Can not find version' "$log"; then
        fail "trixie on $mirror has no source package juce $debian_version" \
            "the build needs exactly that version: use a mirror or an archive snapshot that has it (UNINSTALLER_DEBIAN_MIRROR)"
    fi
    if grep -qE 'does not have a Release file' "$log"; then
        fail "$mirror has no index of Debian 13 (trixie)" \
            "set UNINSTALLER_DEBIAN_MIRROR to a Debian mirror that carries trixie"
    fi
    if grep -qE 'Failed to fetch|Could not connect|Could not resolve|Temporary failure resolving|Connection timed out|Network is unreachable|No route to host' "$log"; then
        fail "cannot reach the mirror $mirror" \
            "check the network (and apt's proxy settings), or set UNINSTALLER_DEBIAN_MIRROR to a mirror that can be reached"
    fi
    fail "apt could not fetch $what from $mirror" "see apt's messages above"
}

# apt_failure tells the causes apart by apt's messages, so apt speaks English.
say "fetching the source index of Debian 13 (trixie) from $mirror"
if ! LC_ALL=C apt-get "${apt_options[@]}" update >"$work/update.log" 2>&1 ||
    grep -qE '^(W|E): (Failed to fetch|Some index files failed|The repository .* is not signed|GPG error)' "$work/update.log"; then
    apt_failure "$work/update.log" "trixie's source index"
fi

say "fetching the source package juce $debian_version"
if ! (cd "$work" && LC_ALL=C apt-get "${apt_options[@]}" source --download-only "juce=$debian_version") >"$work/source.log" 2>&1; then
    apt_failure "$work/source.log" "the source package juce $debian_version"
fi

# apt has checked the .dsc and the tarballs against the signed index;
# dpkg-source checks the tarballs against the .dsc and stops on a mismatch.
# Whatever it unpacked before it failed goes with the work folder.
say "unpacking it with Debian's patches"
if ! dpkg-source -x "$work/juce_$debian_version.dsc" "$work/src" >"$work/unpack.log" 2>&1; then
    cat "$work/unpack.log" >&2
    fail "dpkg-source cannot unpack juce $debian_version, whose files apt has verified (its messages are above)" \
        "the package on $mirror is broken, or needs a newer dpkg-source than this machine's: try another mirror (UNINSTALLER_DEBIAN_MIRROR)"
fi

found=$(dpkg-parsechangelog -l "$work/src/debian/changelog" -S Version 2>/dev/null || true)
upstream=$(sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt" 2>/dev/null || true)
if [ "$found" != "$debian_version" ] || [ "$upstream" != "$juce_version" ]; then
    fail "the unpacked package is not JUCE $juce_version: its changelog says Debian version '$found', its CMakeLists.txt JUCE version '$upstream'" \
        "the build needs exactly JUCE $juce_version from juce $debian_version, and nothing was built;" \
        "use a mirror whose juce $debian_version is Debian's (UNINSTALLER_DEBIAN_MIRROR)"
fi

say "configuring JUCE and building juceaide (log: $juce_dir/build.log)"
if ! {
    cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$work/install" -DCMAKE_INSTALL_LIBDIR=lib &&
        cmake --build "$work/build" &&
        cmake --install "$work/build"
} >"$juce_dir/build.log" 2>&1; then
    tail -n 30 "$juce_dir/build.log" >&2
    fail "JUCE $juce_version did not build, and nothing was installed" "the whole log is $juce_dir/build.log"
fi

# Debian's patch points the installed config at the system's module folder
# (/usr/share/juce/modules); this install keeps the modules in its own tree.
# The install also names its own prefix, which moves with the rename below.
# (Debian's patch writes the module support files' paths from the prefix and
# CMAKE_INSTALL_LIBDIR, hence lib above, where JUCE installs them.)
config="$work/install/lib/cmake/JUCE-$juce_version/JUCEConfig.cmake"
modules="include/JUCE-$juce_version/modules"
[ -d "$work/install/$modules/juce_core" ] || fail "the install has no modules in $modules, and was not put in place" "the whole log is $juce_dir/build.log"
for file in "$work/install/lib/cmake/JUCE-$juce_version"/*.cmake; do
    sed -i -e "s|/usr/share/juce/modules|$prefix/$modules|g" -e "s|$work/install|$prefix|g" "$file"
done
if grep -q -e /usr/share/juce -e "$work" "$config"; then
    fail "could not point $config at its own tree"
fi

# The install takes its place already marked complete: whatever has the name
# moves out of the way (into the work folder, which goes), then this tree is
# renamed to it. A rename is whole, so the name never holds a partial tree
# with the mark.
touch "$work/install/.complete"
if [ -e "$prefix" ]; then
    mv "$prefix" "$work/replaced"
fi
mv "$work/install" "$prefix"
say "JUCE $juce_version is installed in $prefix"
