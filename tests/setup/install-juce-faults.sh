#!/usr/bin/env bash
# Runs scripts/install-juce.sh against small fake Debian repositories, one per
# way the fetch, unpack, version check or build can go wrong, and checks that
# each stops it with a message naming the cause and leaves no install behind;
# so must a Ctrl-C half-way through the install. A second run into the same
# cache waits for the first and takes its install; a run after one killed
# with SIGKILL removes the work folder that one left. A control repository with a sound package shows that the repositories
# themselves are right: through it the script installs, and the project's
# CMake takes that install only while it is marked complete.
#
# The mirror comes from the machine's apt sources, here sources of each
# case's own that APT_CONFIG points apt at: plain entries in both formats,
# mirror+file: lists (priorities, one out of range, metadata, comments,
# compression), mirror:
# and mirror+http: lists served on the loopback, sources that name nothing
# readable (Debian's default mirror, which a refusing proxy keeps off the
# network), and UNINSTALLER_DEBIAN_MIRROR over them. The install must be
# relocatable: copied or moved, it configures against its own tree; one as
# the earlier script made it, naming the place it was made in, is refused
# by the project's CMake once copied, and built again by the script.
#
# The packages are hand-made juce 8.0.6+ds-2 source packages with a few lines
# of CMake, not JUCE. Everything lives in one temporary folder: the
# repositories, the gpg home with the throw-away archive keys, and the cache
# folder of each run, with the private apt configuration the script keeps
# there. The machine's apt state is compared before and after, and an update
# hook added to the machine's apt configuration must not run.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# INSTALL_JUCE_SCRIPT runs another version of the script against the same cases.
script=${INSTALL_JUCE_SCRIPT:-$source_dir/scripts/install-juce.sh}

for tool in apt-ftparchive gpg dpkg-source xz cmake; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "install-juce-faults: $tool is missing; scripts/setup.sh installs it" >&2
        exit 1
    fi
done

installed=$(dpkg-query -W -f='${Version} ${Status}' juce-modules-source 2>/dev/null || true)
if [[ $installed == "8.0.6"*"install ok installed" ]]; then
    # install-juce.sh then takes Debian's package and fetches nothing.
    echo "install-juce-faults: skipped: Debian's juce-modules-source 8.0.6 is installed, so nothing is fetched"
    exit 77
fi

# shellcheck source=lib.sh
source "$source_dir/tests/setup/lib.sh"
apt_state_watch /etc/apt /var/lib/apt/lists

tmp=$(mktemp -d)
interrupted_pid=""
server_pid=""
cleanup() {
    # The run in the background, should this script stop while it goes on,
    # and the server of a mirror list.
    if [ -n "$interrupted_pid" ]; then kill -- "-$interrupted_pid" 2>/dev/null || true; fi
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    gpgconf --homedir "$tmp/gnupg" --kill all >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
# apt fetches as its own user, which has to read the repositories.
chmod 755 "$tmp"

# Two throw-away keys: the archive's, which the script is told to trust, and
# a stranger's, which it is not.
export GNUPGHOME="$tmp/gnupg"
mkdir -m 700 "$GNUPGHOME"
new_key() {
    gpg --batch --quiet --passphrase '' --quick-gen-key "$1" ed25519 sign never 2>/dev/null
    gpg --batch --quiet --with-colons --list-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}
archive_key=$(new_key "Fake archive <archive@example.invalid>")
stranger_key=$(new_key "Stranger <stranger@example.invalid>")
keyring="$tmp/archive-keyring.gpg"
gpg --batch --export "$archive_key" >"$keyring"

# make_package FOLDER CMAKELISTS: a juce 8.0.6+ds-2 source package (the
# .dsc, the orig tarball and the debian tarball) in FOLDER whose upstream
# tree is just the given CMakeLists.txt.
make_package() {
    local out=$1 top tree
    top=$(mktemp -d "$tmp/tree.XXXXXX")
    tree="$top/juce-8.0.6+ds"
    mkdir -p "$tree/debian/source" "$out"
    printf '%s\n' "$2" >"$tree/CMakeLists.txt"
    tar -C "$top" -cJf "$top/juce_8.0.6+ds.orig.tar.xz" juce-8.0.6+ds
    echo "3.0 (quilt)" >"$tree/debian/source/format"
    cat >"$tree/debian/changelog" <<'EOF'
juce (8.0.6+ds-2) unstable; urgency=medium

  * Test fixture.

 -- Fixture Maintainer <maintainer@example.invalid>  Mon, 03 Mar 2025 00:00:00 +0000
EOF
    cat >"$tree/debian/control" <<'EOF'
Source: juce
Maintainer: Fixture Maintainer <maintainer@example.invalid>
Standards-Version: 4.7.0

Package: juce-fixture
Architecture: all
Description: test fixture
 Not JUCE.
EOF
    (cd "$top" && dpkg-source -b juce-8.0.6+ds) >"$top/build.log" 2>&1 ||
        { cat "$top/build.log" >&2; return 1; }
    mv "$top"/juce_8.0.6+ds-2.dsc "$top"/juce_8.0.6+ds.orig.tar.xz "$top"/juce_8.0.6+ds-2.debian.tar.xz "$out"
    rm -rf "$top"
}

# refresh_checksums DSC FILE: writes FILE's true size and checksums into the
# .dsc next to it, as if FILE had been packaged that way.
refresh_checksums() {
    local dsc=$1 name pattern size md5 sha1 sha256
    name=$(basename "$2")
    size=$(stat -c %s "$2")
    md5=$(md5sum <"$2" | cut -d' ' -f1)
    sha1=$(sha1sum <"$2" | cut -d' ' -f1)
    sha256=$(sha256sum <"$2" | cut -d' ' -f1)
    # Basic regular expressions, where the + in the name stands for itself.
    pattern=${name//./\\.}
    sed -i \
        -e "s/^ [0-9a-f]\{32\} [0-9]* $pattern\$/ $md5 $size $name/" \
        -e "s/^ [0-9a-f]\{40\} [0-9]* $pattern\$/ $sha1 $size $name/" \
        -e "s/^ [0-9a-f]\{64\} [0-9]* $pattern\$/ $sha256 $size $name/" "$dsc"
    if [ "$(grep -cxF -e " $md5 $size $name" -e " $sha1 $size $name" -e " $sha256 $size $name" "$dsc")" -ne 3 ]; then
        echo "install-juce-faults: could not write the checksums of $name into $dsc" >&2
        exit 1
    fi
}

# make_repo NAME PACKAGE_FOLDER KEY: a trixie repository in $tmp/NAME with
# the package in its pool and its source index, its InRelease signed by KEY.
make_repo() {
    local repo="$tmp/$1"
    mkdir -p "$repo/pool/main/j/juce" "$repo/dists/trixie/main/source"
    cp "$2"/* "$repo/pool/main/j/juce/"
    (cd "$repo" && apt-ftparchive sources pool/main >dists/trixie/main/source/Sources 2>/dev/null)
    xz -k "$repo/dists/trixie/main/source/Sources"
    (cd "$repo/dists/trixie" && apt-ftparchive \
        -o APT::FTPArchive::Release::Origin=Fixture \
        -o APT::FTPArchive::Release::Suite=trixie \
        -o APT::FTPArchive::Release::Codename=trixie \
        -o APT::FTPArchive::Release::Components=main \
        release . >"$tmp/Release")
    mv "$tmp/Release" "$repo/dists/trixie/Release"
    gpg --batch --yes --quiet --local-user "$3" --clearsign \
        -o "$repo/dists/trixie/InRelease" "$repo/dists/trixie/Release"
    echo "file:$repo"
}

# The control package builds and installs a tree laid out as JUCE's install
# is, with its config written as Debian's patch writes JUCE's: the absolute
# prefix set over the one computed from the config's place, the module
# support file included by its absolute path, and the system's module folder;
# so that the script's finishing steps have something to do. The support
# file and a juceaide stand in for JUCE's.
control_cmake=$(
    cat <<'EOF'
cmake_minimum_required(VERSION 3.22)
project(JUCE VERSION 8.0.6 LANGUAGES NONE)
include(CMakePackageConfigHelpers)
set(dest "${CMAKE_INSTALL_LIBDIR}/cmake/JUCE-8.0.6")
file(WRITE "${CMAKE_BINARY_DIR}/JUCEConfig.cmake.in" [=[
@PACKAGE_INIT@
set(PACKAGE_PREFIX_DIR "@CMAKE_INSTALL_PREFIX@")
if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES
        IMPORTED_LOCATION "${PACKAGE_PREFIX_DIR}/bin/JUCE-8.0.6/juceaide")
endif()
set(JUCE_MODULES_DIR "/usr/share/juce/modules" CACHE INTERNAL "The path to JUCE modules")
include("@CMAKE_INSTALL_PREFIX@/@CMAKE_INSTALL_LIBDIR@/cmake/JUCE-8.0.6/JUCEModuleSupport.cmake")
]=])
configure_package_config_file("${CMAKE_BINARY_DIR}/JUCEConfig.cmake.in" "${CMAKE_BINARY_DIR}/JUCEConfig.cmake"
    INSTALL_DESTINATION "${dest}")
file(WRITE "${CMAKE_BINARY_DIR}/JUCEModuleSupport.cmake" [=[set(JUCE_FIXTURE_SUPPORT "${CMAKE_CURRENT_LIST_FILE}")]=])
write_basic_package_version_file("${CMAKE_BINARY_DIR}/JUCEConfigVersion.cmake"
    COMPATIBILITY ExactVersion ARCH_INDEPENDENT)
install(FILES "${CMAKE_BINARY_DIR}/JUCEConfig.cmake" "${CMAKE_BINARY_DIR}/JUCEConfigVersion.cmake"
    "${CMAKE_BINARY_DIR}/JUCEModuleSupport.cmake" DESTINATION "${dest}")
install(FILES CMakeLists.txt DESTINATION include/JUCE-8.0.6/modules/juce_core)
install(PROGRAMS CMakeLists.txt DESTINATION bin/JUCE-8.0.6 RENAME juceaide)
EOF
)

make_package "$tmp/pkg-control" "$control_cmake"
make_package "$tmp/pkg-8.0.5" "${control_cmake/project(JUCE VERSION 8.0.6/project(JUCE VERSION 8.0.5}"
make_package "$tmp/pkg-build-fails" "$(printf '%s\n' 'cmake_minimum_required(VERSION 3.22)' \
    'project(JUCE VERSION 8.0.6 LANGUAGES NONE)' 'message(FATAL_ERROR "the fixture does not build")')"

# A debian tarball that is not an archive, listed with its true checksums:
# every checksum passes and only unpacking fails.
cp -r "$tmp/pkg-control" "$tmp/pkg-broken-debian"
echo "not an xz archive" >"$tmp/pkg-broken-debian/juce_8.0.6+ds-2.debian.tar.xz"
refresh_checksums "$tmp/pkg-broken-debian/juce_8.0.6+ds-2.dsc" "$tmp/pkg-broken-debian/juce_8.0.6+ds-2.debian.tar.xz"

control_repo=$(make_repo repo-control "$tmp/pkg-control" "$archive_key")
stranger_repo=$(make_repo repo-stranger "$tmp/pkg-control" "$stranger_key")
corrupt_repo=$(make_repo repo-corrupt "$tmp/pkg-control" "$archive_key")
broken_debian_repo=$(make_repo repo-broken-debian "$tmp/pkg-broken-debian" "$archive_key")
version_repo=$(make_repo repo-8.0.5 "$tmp/pkg-8.0.5" "$archive_key")
build_fails_repo=$(make_repo repo-build-fails "$tmp/pkg-build-fails" "$archive_key")
# The control package with an install that stops half-way, once the config
# and the modules are in, for a minute; the pid of what waits goes to the
# file FIXTURE_PID_FILE names.
slow_install=$(
    cat <<'EOF'
install(CODE [[execute_process(COMMAND sh -c "echo $$ >\"$FIXTURE_PID_FILE\"; exec sleep 60")]])
EOF
)
make_package "$tmp/pkg-slow" "$control_cmake
$slow_install"
slow_repo=$(make_repo repo-slow "$tmp/pkg-slow" "$archive_key")

# The orig tarball changes after it was indexed: same size, other bytes.
orig="${corrupt_repo#file:}/pool/main/j/juce/juce_8.0.6+ds.orig.tar.xz"
head -c "$(stat -c %s "$orig")" /dev/zero >"$orig.new"
mv "$orig.new" "$orig"

# An update hook as a machine's apt.conf.d may have one (appstream's,
# PackageKit's); APT_CONFIG adds it to what apt reads from /etc/apt. The
# private apt must not run it.
hook_ran="$tmp/machine-hook-ran"
echo "APT::Update::Post-Invoke-Success { \"touch $hook_ran\"; };" >"$tmp/machine-hook.conf"

# run_script NAME MIRROR: runs install-juce.sh with a cache folder of its own,
# $tmp/NAME, trusting the archive key; output in $tmp/NAME.out and .err.
run_script() {
    local cache="$tmp/$1"
    mkdir -p "$cache"
    APT_CONFIG="$tmp/machine-hook.conf" UNINSTALLER_CACHE_DIR="$cache" UNINSTALLER_DEBIAN_MIRROR="$2" \
        UNINSTALLER_DEBIAN_KEYRING="$keyring" "$script" >"$cache.out" 2>"$cache.err"
}

# The script's own lines on standard error, apt's and dpkg's left out.
own_errors() { grep '^install-juce:' "$tmp/$1.err" || true; }

# leftovers CACHE: what a run that failed must not leave in its cache folder:
# an install, a .complete stamp, its work folder.
leftovers() {
    find "$1" \( -path "$1/juce-8.0.6/install" -o -path "$1/juce-8.0.6/work.*" -o -name .complete \) \
        -print -prune | paste -sd ' '
}

show_output() {
    sed 's/^/    out: /' "$tmp/$1.out" >&2
    sed 's/^/    err: /' "$tmp/$1.err" >&2
}

# name | mirror | the cause, as the script's own error lines must name it and
# no other case's lines may | further words those lines must have (what to
# do); all extended regular expressions, matched regardless of case
fault_cases=(
    "unreachable|http://127.0.0.1:9/debian|cannot reach|127\.0\.0\.1:9|UNINSTALLER_DEBIAN_MIRROR"
    "signature|$stranger_repo|signature|$keyring|UNINSTALLER_DEBIAN_MIRROR"
    "checksum|$corrupt_repo|checksum|juce_8\.0\.6\+ds\.orig\.tar\.xz|UNINSTALLER_DEBIAN_MIRROR"
    "dpkg-source|$broken_debian_repo|dpkg-source.*unpack|juce 8\.0\.6\+ds-2|UNINSTALLER_DEBIAN_MIRROR"
    "version|$version_repo|is not JUCE 8\.0\.6|8\.0\.5|UNINSTALLER_DEBIAN_MIRROR"
    "build|$build_fails_repo|did not build|build\.log"
)
causes=()
# messages_match LABEL MESSAGES CACHE PATTERN...: flunks LABEL for each
# pattern that the messages do not match and for anything left in CACHE;
# fails if it flunked anything.
messages_match()
{
    local label=$1 messages=$2 cache=$3 pattern left status=0
    shift 3
    for pattern in "$@"; do
        if ! grep -qiE -- "$pattern" <<<"$messages"; then
            flunk "$label" "its messages do not match /$pattern/"
            status=1
        fi
    done
    left=$(leftovers "$cache")
    if [ -n "$left" ]; then
        flunk "$label" "it left $left"
        status=1
    fi
    return $status
}

# verdict LABEL NAME OK MESSAGES: passes LABEL with its messages when OK is
# 1, else shows what the run of NAME printed.
verdict()
{
    if [ "$3" -eq 1 ]; then
        pass "$1"
        while IFS= read -r line; do echo "    $line"; done <<<"$4"
    else
        show_output "$2"
    fi
}

for row in "${fault_cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    causes+=("${fields[2]}")
done

for row in "${fault_cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    name=${fields[0]}
    mirror=${fields[1]}
    cause=${fields[2]}
    patterns=("${fields[@]:2}")
    cache="$tmp/$name"

    # A partial install from an earlier, interrupted run: never to be taken.
    mkdir -p "$cache/juce-8.0.6/install/lib/cmake/JUCE-8.0.6"
    touch "$cache/juce-8.0.6/install/lib/cmake/JUCE-8.0.6/JUCEConfig.cmake"

    if run_script "$name" "$mirror"; then
        flunk "$name" "install-juce.sh succeeded"
        show_output "$name"
        continue
    fi
    ok=1
    messages=$(own_errors "$name")
    messages_match "$name" "$messages" "$cache" "${patterns[@]}" || ok=0
    for other in "${causes[@]}"; do
        if [ "$other" != "$cause" ] && grep -qiE -- "$other" <<<"$messages"; then
            flunk "$name" "its messages name another cause too (/$other/)"
            ok=0
        fi
    done
    verdict "$name" "$name" "$ok" "$messages"
done

# The machine's mirror, from apt's sources as apt reads them. Each case has
# sources of its own, which APT_CONFIG points apt at (as it points the
# machine's apt anywhere), with the update hook above; the mirror lists they
# name are local files, or one served over HTTP on the loopback by a small
# server in perl (Debian's perl-base has what it needs).
lists="$tmp/mirror-lists"
mkdir -p "$lists"
chmod 755 "$lists"
# A cloud image's list: comments, priorities, metadata; the entries that must
# not be taken lead (by priority) to mirrors that fail in ways of their own.
{
    echo "# Debian's mirrors for this machine"
    echo
    printf '%s\tpriority:5\n' "http://127.0.0.1:9/debian"
    printf '%s\tpriority:1\n' "ftp://127.0.0.1/debian"
    printf '%s\tpriority:0 codename:bookworm\n' "$stranger_repo"
    printf '%s\tpriority:2\tarch:amd64 arch:all\n' "$control_repo"
} >"$lists/debian.list"
# A priority too long for bash's arithmetic, where it would wrap around to
# -1 and come first; the entry is passed over.
printf '%s\tpriority:18446744073709551615\n%s\tpriority:1\n' "http://127.0.0.1:9/debian" "$control_repo" \
    >"$lists/absurd.list"
echo "$control_repo" | gzip >"$lists/compressed.list.gz"
echo "$stranger_repo" >"$lists/stranger.list"
# Served over HTTP: the local entry first, which such a list may not name.
printf '%s\n%s\tpriority:3\n' "$control_repo" "http://127.0.0.1:9/fixture-debian" >"$lists/served.list"
# shellcheck disable=SC2016 # perl's variables
perl -MIO::Socket::INET -e '
    my ($file, $port_file) = @ARGV;
    my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5, ReuseAddr => 1)
        or die "listen: $!";
    open(my $in, "<", $file) or die "$file: $!";
    my $body = do { local $/; <$in> };
    open(my $out, ">", "$port_file.new") or die; print $out $server->sockport, "\n"; close $out;
    rename("$port_file.new", $port_file) or die;
    while (my $client = $server->accept) {
        { local $/ = "\r\n\r\n"; <$client>; }
        print $client "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " . length($body) .
            "\r\nConnection: close\r\n\r\n" . $body;
        close $client;
    }' "$lists/served.list" "$tmp/server.port" &
server_pid=$!
for _ in $(seq 50); do
    [ -s "$tmp/server.port" ] && break
    sleep 0.1
done
port=$(cat "$tmp/server.port" 2>/dev/null || true)
[ -n "$port" ] || flunk "mirror lists" "the HTTP server for the served list did not start"

# machine_sources NAME: writes case NAME's sources into $tmp/NAME.apt, and
# the apt.conf that names them. Its proxy, which refuses, keeps apt off the
# network, Debian's default mirror included; only the loopback is direct.
machine_sources() {
    local etc="$tmp/$1.apt"
    mkdir -p "$etc/sources.list.d"
    : >"$etc/sources.list"
    printf '%s\n' 'Acquire::http::Proxy "http://127.0.0.1:9";' 'Acquire::https::Proxy "http://127.0.0.1:9";' \
        'Acquire::http::Proxy::127.0.0.1 "DIRECT";' >"$etc/apt.conf"
    case $1 in
    mirror-file)
        # deb822, as Debian 12's cloud images write it; the security archive
        # (another archive) comes first and is not taken.
        cat >"$etc/sources.list.d/debian.sources" <<EOT
Types: deb
URIs: $stranger_repo
Suites: bookworm-security
Components: main

Types: deb deb-src
URIs: mirror+file:$lists/debian.list
Suites: bookworm bookworm-updates
Components: main
EOT
        ;;
    absurd-priority)
        echo "deb mirror+file:$lists/absurd.list bookworm main" >"$etc/sources.list" ;;
    mirror-file-one-line)
        echo "deb [arch=amd64] mirror+file://$lists/compressed.list.gz bookworm main" >"$etc/sources.list" ;;
    plain)
        echo "deb file:$stranger_repo bookworm-security main" >"$etc/sources.list"
        printf '%s\n' "Types: deb" "URIs: $control_repo" "Suites: bookworm" "Components: main contrib" \
            >"$etc/sources.list.d/debian.sources" ;;
    mirror-http)
        echo "deb mirror+http://127.0.0.1:$port/debian/mirrors.list bookworm main" >"$etc/sources.list" ;;
    mirror)
        echo "deb mirror://127.0.0.1:$port/debian/mirrors.list bookworm main" >"$etc/sources.list" ;;
    fallback)
        # No list that can be read.
        printf '%s\n' "deb mirror+file:$lists/missing.list bookworm main" \
            "deb mirror+http://127.0.0.1:9/mirrors.list bookworm main" >"$etc/sources.list" ;;
    no-sources) ;;
    malformed)
        echo "deb [arch=amd64 mirror+file:$lists/debian.list bookworm main" >"$etc/sources.list" ;;
    override | override-not-a-uri)
        echo "deb mirror+file:$lists/stranger.list bookworm main" >"$etc/sources.list" ;;
    esac
    {
        echo "Dir::Etc::SourceList \"$etc/sources.list\";"
        echo "Dir::Etc::SourceParts \"$etc/sources.list.d\";"
        cat "$tmp/machine-hook.conf"
    } >>"$etc/apt.conf"
}

# name | UNINSTALLER_DEBIAN_MIRROR | "installs" (through the control repository),
# then the pattern its output must match, or the patterns the script's own
# error lines must match
default_mirror_pattern="the mirror is Debian.s default"
mirror_cases=(
    "mirror-file||installs|mirror that mirror\+file:$lists/debian\.list names first .*mirror-file\.apt/sources\.list\.d/debian\.sources:2\): $control_repo"
    "absurd-priority||installs|mirror that mirror\+file:$lists/absurd\.list names first .*: $control_repo"
    "mirror-file-one-line||installs|mirror that mirror\+file:/*$lists/compressed\.list\.gz names first"
    "plain||installs|names in .*plain\.apt/sources\.list\.d/debian\.sources:1: $control_repo"
    "mirror-http||cannot reach the mirror http://127\.0\.0\.1:9/fixture-debian|mirror\+http://127\.0\.0\.1:$port/debian/mirrors\.list"
    "mirror||cannot reach the mirror http://127\.0\.0\.1:9/fixture-debian|mirror://127\.0\.0\.1:$port/debian/mirrors\.list"
    "fallback||cannot reach the mirror http://deb\.debian\.org/debian|$default_mirror_pattern|missing\.list|mirror\+http://127\.0\.0\.1:9/mirrors\.list|fallback\.apt/sources\.list|UNINSTALLER_DEBIAN_MIRROR"
    "no-sources||cannot reach the mirror http://deb\.debian\.org/debian|$default_mirror_pattern|no-sources\.apt/sources\.list|UNINSTALLER_DEBIAN_MIRROR"
    "malformed||cannot reach the mirror http://deb\.debian\.org/debian|$default_mirror_pattern|apt cannot read the sources.*malformed\.apt/sources\.list"
    "override|$control_repo|installs|fetching the source index of Debian 13 \(trixie\) from $control_repo"
    "override-not-a-uri|[trusted=yes] $stranger_repo|UNINSTALLER_DEBIAN_MIRROR is not a mirror|\[trusted=yes\]"
)
for row in "${mirror_cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    name=${fields[0]}
    override=${fields[1]}
    patterns=("${fields[@]:2}")
    cache="$tmp/$name"
    mkdir -p "$cache"
    machine_sources "$name"
    status=0
    env -u UNINSTALLER_DEBIAN_MIRROR ${override:+UNINSTALLER_DEBIAN_MIRROR="$override"} \
        APT_CONFIG="$tmp/$name.apt/apt.conf" UNINSTALLER_CACHE_DIR="$cache" UNINSTALLER_DEBIAN_KEYRING="$keyring" \
        "$script" >"$cache.out" 2>"$cache.err" || status=$?
    ok=1
    if [ "${patterns[0]}" = installs ]; then
        if [ "$status" -ne 0 ] || [ ! -f "$cache/juce-8.0.6/install/.complete" ]; then
            flunk "mirror: $name" "install-juce.sh did not install (status $status)"
            ok=0
        elif ! grep -qF "fetching the source index of Debian 13 (trixie) from $control_repo" "$cache.out"; then
            flunk "mirror: $name" "it did not fetch from $control_repo"
            ok=0
        elif ! grep -qE -- "${patterns[1]}" "$cache.out"; then
            flunk "mirror: $name" "its output does not match /${patterns[1]}/"
            ok=0
        fi
        messages=$(grep '^install-juce:' "$cache.out" | head -n 2 || true)
    else
        messages=$(own_errors "$name")
        if [ "$status" -eq 0 ]; then
            flunk "mirror: $name" "install-juce.sh succeeded"
            ok=0
        fi
        messages_match "mirror: $name" "$messages" "$cache" "${patterns[@]}" || ok=0
    fi
    verdict "mirror: $name" "$name" "$ok" "$messages"
done
kill "$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
server_pid=""

# start_slow NAME CACHE: install-juce.sh from the slow repository into CACHE,
# in a process group of its own, in the background; returns once it is
# held in its install, with its pid in $slow_pid and the install step's in
# $slow_sleeper. Its output goes to $tmp/NAME.out and .err.
start_slow() {
    rm -f "$tmp/$1.pid"
    FIXTURE_PID_FILE="$tmp/$1.pid" APT_CONFIG="$tmp/machine-hook.conf" UNINSTALLER_CACHE_DIR="$2" \
        UNINSTALLER_DEBIAN_MIRROR="$slow_repo" UNINSTALLER_DEBIAN_KEYRING="$keyring" \
        setsid "$script" >"$tmp/$1.out" 2>"$tmp/$1.err" &
    slow_pid=$!
    interrupted_pid=$slow_pid
    slow_sleeper=""
    for _ in $(seq 300); do
        slow_sleeper=$(cat "$tmp/$1.pid" 2>/dev/null || true)
        [ -n "$slow_sleeper" ] && return 0
        kill -0 "$slow_pid" 2>/dev/null || break
        sleep 0.1
    done
    return 1
}

# Ctrl-C while JUCE installs: the script's process group gets SIGINT.
name=interrupted
cache="$tmp/$name"
mkdir -p "$cache"
if start_slow "$name" "$cache"; then
    status=0
    kill -INT -- "-$slow_pid"
    wait "$slow_pid" || status=$?
    interrupted_pid=""
    # CMake starts the install's step in a process group of its own.
    kill "$slow_sleeper" 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
        flunk "$name" "install-juce.sh succeeded"
    elif [ -n "$(leftovers "$cache")" ]; then
        flunk "$name" "it left $(leftovers "$cache")"
    else
        pass "$name: stopped half-way through the install (status $status), nothing left"
    fi
else
    kill -- "-$slow_pid" 2>/dev/null || true
    wait "$slow_pid" || true
    interrupted_pid=""
    flunk "$name" "the install never started"
    show_output "$name"
fi

# Two setups into one new cache: the second, started while the first is
# in its install, waits for it and then finds the install done, fetching
# nothing of its own.
name=concurrent
cache="$tmp/$name"
if start_slow "$name-first" "$cache"; then
    UNINSTALLER_CACHE_DIR="$cache" UNINSTALLER_DEBIAN_MIRROR="$control_repo" UNINSTALLER_DEBIAN_KEYRING="$keyring" \
        APT_CONFIG="$tmp/machine-hook.conf" "$script" >"$tmp/$name-second.out" 2>"$tmp/$name-second.err" &
    second_pid=$!
    for _ in $(seq 300); do
        grep -q "waiting for it to finish" "$tmp/$name-second.out" && break
        kill -0 "$second_pid" 2>/dev/null || break
        sleep 0.1
    done
    # The first goes on to the end of its install.
    kill "$slow_sleeper" 2>/dev/null || true
    first_status=0
    wait "$slow_pid" || first_status=$?
    interrupted_pid=""
    second_status=0
    wait "$second_pid" || second_status=$?
    if [ "$first_status" -ne 0 ] || [ "$second_status" -ne 0 ]; then
        flunk "$name" "the first ended with status $first_status, the second with $second_status"
        show_output "$name-first"
        show_output "$name-second"
    elif ! grep -q "another setup is installing JUCE into $cache/juce-8.0.6; waiting for it to finish" "$tmp/$name-second.out"; then
        flunk "$name" "the second did not say that it waits for the first"
        show_output "$name-second"
    elif grep -q "fetching" "$tmp/$name-second.out" ||
        ! grep -qx "install-juce: JUCE 8.0.6 is installed in $cache/juce-8.0.6/install" "$tmp/$name-second.out"; then
        flunk "$name" "the second did not take the first's install as it is"
        show_output "$name-second"
    elif [ ! -f "$cache/juce-8.0.6/install/.complete" ] || [ -n "$(find "$cache/juce-8.0.6" -maxdepth 1 -name 'work.*')" ]; then
        flunk "$name" "no complete install, or a work folder left: $(ls -A "$cache/juce-8.0.6")"
    else
        pass "$name: a second setup waits for the first and then finds its install"
    fi
else
    flunk "$name" "the first install never started"
    show_output "$name-first"
fi

# A setup killed with SIGKILL leaves its work folder (no trap runs); the
# next one removes it, says so, and installs.
name=killed
cache="$tmp/$name"
if start_slow "$name" "$cache"; then
    kill -KILL -- "-$slow_pid"
    wait "$slow_pid" 2>/dev/null || true
    interrupted_pid=""
    kill "$slow_sleeper" 2>/dev/null || true
    left=$(find "$cache/juce-8.0.6" -maxdepth 1 -name 'work.*')
    if [ -z "$left" ]; then
        flunk "$name" "the killed run left no work folder to test with"
    elif ! run_script "$name" "$control_repo"; then
        flunk "$name" "the next run failed"
        show_output "$name"
    elif [ -n "$(find "$cache/juce-8.0.6" -maxdepth 1 -name 'work.*')" ]; then
        flunk "$name" "the next run left $(find "$cache/juce-8.0.6" -maxdepth 1 -name 'work.*' | paste -sd ' ')"
    elif ! grep -qF "removing $left (left by an earlier run" "$tmp/$name.out"; then
        flunk "$name" "the next run did not say that it removes $left"
        show_output "$name"
    else
        pass "$name: the next run removes the work folder a killed run left"
    fi
else
    flunk "$name" "the install never started"
    show_output "$name"
fi

# The project's CMake against a cache folder: a probe project that takes
# JUCE with cmake/Juce.cmake and says where the config sent it.
probe="$tmp/cmake-probe"
mkdir -p "$probe"
# shellcheck disable=SC2016 # CMake's variables, for CMake to expand
printf '%s\n' 'cmake_minimum_required(VERSION 3.22)' 'project(Probe LANGUAGES NONE)' \
    "include(\"$source_dir/cmake/Juce.cmake\")" \
    'get_target_property(probe_juceaide juce::juceaide IMPORTED_LOCATION)' \
    'message(STATUS "probe: modules ${JUCE_MODULES_DIR}")' \
    'message(STATUS "probe: juceaide ${probe_juceaide}")' \
    'message(STATUS "probe: support ${JUCE_FIXTURE_SUPPORT}")' >"$probe/CMakeLists.txt"
# configure CACHE: configures the probe against CACHE; its log in $probe/log,
# and in $probe/said what CMake said with its line breaks undone.
configure() {
    local status=0
    rm -rf "$probe/build"
    UNINSTALLER_CACHE_DIR="$1" cmake -S "$probe" -B "$probe/build" -DUNINSTALLER_FETCH_JUCE=OFF >"$probe/log" 2>&1 || status=$?
    tr -s ' \n' '  ' <"$probe/log" >"$probe/said"
    return "$status"
}
# own_tree CACHE: configures the probe against CACHE and prints what, if
# anything, it took from outside CACHE's install: the config, the modules,
# juceaide, the module support file.
own_tree() {
    local own="$1/juce-8.0.6/install" what place
    if ! configure "$1"; then
        echo "configuring failed: $(cat "$probe/log")"
        return
    fi
    grep -qF "JUCE 8.0.6 found: $own/lib/cmake/JUCE-8.0.6" "$probe/log" ||
        echo "the config taken is not $own's: $(grep 'found' "$probe/log")"
    for what in modules juceaide support; do
        place=$(sed -n "s/^-- probe: $what //p" "$probe/log")
        if [[ $place != "$own/"* ]] || [ ! -e "$place" ]; then
            echo "its $what are not in $own but at '$place'"
        fi
    done
}

# The control: the same kind of repository, signed by the trusted key, with a
# sound package, over the same kind of stale partial install.
name=control
cache="$tmp/$name"
prefix="$cache/juce-8.0.6/install"
mkdir -p "$prefix/lib/cmake/JUCE-8.0.6"
touch "$prefix/stale"
if ! run_script "$name" "$control_repo"; then
    flunk "$name" "install-juce.sh failed"
    show_output "$name"
else
    ok=1
    for step in "fetching the source package" "unpacking it" "building juceaide" "is installed in $prefix"; do
        grep -qF "$step" "$tmp/$name.out" || { flunk "$name" "it did not report '$step'"; ok=0; }
    done
    [ -f "$prefix/.complete" ] || { flunk "$name" "no .complete stamp"; ok=0; }
    [ ! -e "$prefix/stale" ] || { flunk "$name" "the stale install was kept"; ok=0; }
    # Relocatable: no file of the config names a place by its absolute path.
    if grep -rn -e "$tmp" -e /usr/share/juce "$prefix/lib/cmake/JUCE-8.0.6"; then
        flunk "$name" "the installed config names absolute places (above)"
        ok=0
    fi
    if [ -n "$(find "$cache/juce-8.0.6" -maxdepth 1 -name 'work.*')" ]; then
        flunk "$name" "the work folder was left behind"
        ok=0
    fi
    if [ "$ok" -eq 1 ]; then pass "$name"; else show_output "$name"; fi

    # The project's CMake takes the install while it is marked complete, and
    # everything it takes is the install's own.
    wrong=$(own_tree "$cache")
    if [ -z "$wrong" ]; then
        pass "cmake: takes the complete install, and its own modules and juceaide"
    else
        flunk "cmake" "$wrong"
    fi

    # Copied, the copy is taken with its own modules and juceaide, not the
    # original's; moved, the install is taken at its new place as it is
    # (the mirror is not asked), and configures.
    cp -a "$cache" "$tmp/copied"
    wrong=$(own_tree "$tmp/copied")
    if [ -z "$wrong" ]; then
        pass "copied: the copy configures against its own tree"
    else
        flunk "copied" "$wrong"
    fi
    mv "$cache" "$tmp/moved"
    cache="$tmp/moved"
    prefix="$cache/juce-8.0.6/install"
    if UNINSTALLER_CACHE_DIR="$cache" UNINSTALLER_DEBIAN_MIRROR=http://127.0.0.1:9/debian \
        "$script" >"$tmp/again.log" 2>&1 &&
        grep -qF "JUCE 8.0.6 is installed in $prefix" "$tmp/again.log"; then
        wrong=$(own_tree "$cache")
        if [ -z "$wrong" ]; then
            pass "moved: taken as it is at its new place, and configures against it"
        else
            flunk "moved" "$wrong"
        fi
    else
        flunk "moved" "install-juce.sh did not take the complete install: $(cat "$tmp/again.log")"
    fi

    # An install as the earlier script made it: its config names the place it
    # was made in, here the moved install's. In that place it is taken as it
    # is; copied elsewhere, the project's CMake refuses it, naming the other
    # place, and install-juce.sh builds it again.
    # old_style CACHE MADE_IN: rewrites CACHE's install config that way,
    # from either form (relative, or absolute to another of these folders).
    old_style() {
        local config="$1/juce-8.0.6/install/lib/cmake/JUCE-8.0.6/JUCEConfig.cmake"
        sed -i -e "s|^get_filename_component(PACKAGE_PREFIX_DIR \"\${CMAKE_CURRENT_LIST_DIR}/../../..\" ABSOLUTE)\$|set(PACKAGE_PREFIX_DIR \"$2\")|" \
            -e "s|\${PACKAGE_PREFIX_DIR}/include|$2/include|; s|\${PACKAGE_PREFIX_DIR}/lib|$2/lib|" \
            -e "s|\"$tmp/[^/\"]*/juce-8.0.6/install|\"$2|g" "$config"
        if ! grep -qF "set(PACKAGE_PREFIX_DIR \"$2\")" "$config" || ! grep -qF "\"$2/include/JUCE-8.0.6/modules\"" "$config"; then
            echo "install-juce-faults: could not write $config the earlier way: $(cat "$config")" >&2
            exit 1
        fi
    }
    cp -a "$cache" "$tmp/old-in-place"
    old_style "$tmp/old-in-place" "$tmp/old-in-place/juce-8.0.6/install"
    if UNINSTALLER_CACHE_DIR="$tmp/old-in-place" UNINSTALLER_DEBIAN_MIRROR=http://127.0.0.1:9/debian \
        "$script" >"$tmp/old-in-place.log" 2>&1 &&
        grep -qF "JUCE 8.0.6 is installed in $tmp/old-in-place/juce-8.0.6/install" "$tmp/old-in-place.log" &&
        [ -z "$(own_tree "$tmp/old-in-place")" ]; then
        pass "earlier install in its own place: taken as it is"
    else
        flunk "earlier install in its own place" "not taken: $(cat "$tmp/old-in-place.log") $(own_tree "$tmp/old-in-place")"
    fi
    name=old-copied
    cp -a "$cache" "$tmp/$name"
    old_style "$tmp/$name" "$prefix"
    if ! configure "$tmp/$name" && grep -qF "from another place ($prefix/include/JUCE-8.0.6/modules)" "$probe/said" &&
        grep -qF "scripts/install-juce.sh" "$probe/said"; then
        pass "$name: cmake refuses an earlier install that names another place"
    else
        flunk "$name" "cmake did not refuse the copied earlier install: $(cat "$probe/log")"
    fi
    if run_script "$name" "$control_repo" && grep -qF "names another place" "$tmp/$name.out" &&
        grep -qF "fetching the source package" "$tmp/$name.out"; then
        wrong=$(own_tree "$tmp/$name")
        if [ -z "$wrong" ]; then
            pass "$name: install-juce.sh builds it again, and it configures against its own tree"
        else
            flunk "$name" "after install-juce.sh: $wrong"
        fi
    else
        flunk "$name" "install-juce.sh did not build it again"
        show_output "$name"
    fi

    # Without its mark, the project's CMake refuses the install, saying why.
    rm "$prefix/.complete"
    if ! configure "$cache" && grep -qF "incomplete" "$probe/log" && grep -qF "scripts/install-juce.sh" "$probe/log"; then
        pass "cmake: refuses an install without its .complete stamp"
    else
        flunk "cmake" "the install without .complete was not refused as incomplete: $(cat "$probe/log")"
    fi
fi

if [ -e "$hook_ran" ]; then
    flunk "apt" "the private apt ran the machine's update hooks"
else
    pass "the private apt runs none of the machine's update hooks"
fi

apt_state_unchanged "the machine's apt state is unchanged"
finish install-juce-faults
