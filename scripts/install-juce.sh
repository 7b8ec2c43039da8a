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
# install without it, and this script replaces one. The install is
# relocatable: its CMake config finds its modules and juceaide from its own
# place, so a checkout (or cache folder) that is moved or copied keeps
# working. An unreachable mirror, a signature or checksum that fails, a
# package dpkg-source cannot unpack, or a version other than 8.0.6 stops it
# with a message naming the cause. Runs into one cache take turns (a lock
# on the cache), and a run removes the work folders a killed one left.
#
# The mirror is the one the machine's apt takes Debian's main archive from
# (apt's own reading of sources.list, sources.list.d/*.list and *.sources,
# so APT_CONFIG points it elsewhere as it does apt). A mirror+file:,
# mirror: or mirror+http(s): source stands for the mirror its list names.
# Where the sources name none that can be read, it is Debian's default
# mirror.
#
# Environment:
#   UNINSTALLER_CACHE_DIR       the cache folder
#   UNINSTALLER_DEBIAN_MIRROR   the mirror to fetch from (default: as above)
#   UNINSTALLER_DEBIAN_KEYRING  the keyring the mirror's index must be signed
#                               with (default: Debian's archive keyring)
set -euo pipefail
cd "$(dirname "$0")/.."

juce_version=8.0.6
debian_version=8.0.6+ds-2
# Absolute, as JUCE's build takes its install prefix (relative to the
# checkout, as a relative UNINSTALLER_CACHE_DIR is taken here).
cache_dir=$(realpath -m -s -- "${UNINSTALLER_CACHE_DIR:-$PWD/.cache}")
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

config_dir="lib/cmake/JUCE-$juce_version"
modules="include/JUCE-$juce_version/modules"

# absolute_places DIR: the lines of DIR's CMake files that name a place in an
# install by its absolute path, or Debian's module folder, as file:line:text.
# An install this script made has none; one an earlier version of it made
# names the place it was made in.
absolute_places() {
    grep -rnE -e "\"/[^\"]*/($modules|$config_dir|bin/JUCE-$juce_version)" -e /usr/share/juce "$1" || true
}

# One setup at a time per cache: a second one waits here for the first and
# then finds its install. The lock is on a file of its own, which no run
# removes, so that every run locks the same file.
mkdir -p "$juce_dir"
exec 9>>"$juce_dir/.lock"
if ! flock -n 9; then
    say "another setup is installing JUCE into $juce_dir; waiting for it to finish"
    flock 9
fi

# Work folders left by a run that was killed (SIGKILL, a power cut) before
# its trap could remove them. Under the lock no other run is using one.
for stale in "$juce_dir"/work.*; do
    [ -e "$stale" ] || continue
    say "removing $stale (left by an earlier run that was stopped before it could remove it)"
    rm -rf "$stale"
done

if [ -f "$stamp" ]; then
    # An install made before it was relocatable names its own place; taken
    # where it still is, built again once it has been moved or copied (its
    # config would send CMake to the other tree).
    recorded=$(sed -n 's/^set(PACKAGE_PREFIX_DIR "\(\/.*\)")$/\1/p' "$prefix/$config_dir/JUCEConfig.cmake" 2>/dev/null | head -n 1)
    if [ -z "$(absolute_places "$prefix/$config_dir")" ] ||
        { [ -n "$recorded" ] && [ "$(realpath -m -- "$recorded")" = "$(realpath -m -- "$prefix")" ]; }; then
        say "JUCE $juce_version is installed in $prefix"
        exit 0
    fi
    say "the install in $prefix names another place in its CMake config (${recorded:-see $prefix/$config_dir}):"
    say "  it was made there by an earlier version of this script and moved or copied since; replacing it"
    moved_install=1
fi

installed=$(dpkg-query -W -f='${Version} ${Status}' juce-modules-source 2>/dev/null || true)
if [[ $installed == "$juce_version"*"install ok installed" ]]; then
    # The project's CMake would still take the moved install first.
    if [ -n "${moved_install:-}" ]; then rm -rf "$prefix"; fi
    say "using Debian's juce-modules-source ${installed%% *}"
    exit 0
fi

# An install without its mark is one an earlier run did not finish.
if [ -e "$prefix" ] && [ ! -f "$stamp" ]; then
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

work=$(mktemp -d "$juce_dir/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# apt fetches as its unprivileged user where it can write the folder.
apt_user=""
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    apt_user=_apt
    chown _apt:root "$work"
fi

# Debian's default mirror, for a machine whose apt names none this can read.
# Plain http as Debian's own sources do: apt checks the index's signature
# and every file's checksum whatever the transport.
default_mirror=http://deb.debian.org/debian
apt_helper=/usr/lib/apt/apt-helper

# plain_uri URI: whether URI is one apt's file, http or https method takes,
# which the sources line below can carry as it stands (no blank to end the
# field, no # to start a comment).
plain_uri() {
    [[ $1 =~ ^(https?://[^/[:space:]#]+|file:/)[^[:space:]#]*$ ]]
}

# pick_from_list FILE LOCAL: the mirror a mirror list names for trixie's
# main sources, as apt's mirror method chooses: comments and empty lines
# left out, the lowest priority: first (none counts as last), the first of
# equal ones (apt picks one of those at random). Entries limited by their
# metadata to other codenames, suites or components, or to some types of
# file, are partial mirrors and not taken; limits by architecture or
# language concern binary packages and translations, which this does not
# fetch. A list read over the network may name no local (file:) mirror,
# as apt's rule is; LOCAL is 1 for a local list.
pick_from_list() {
    local line uri item key value priority best="" best_priority=0 ok items
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line#"${line%%[![:space:]]*}"}
        [[ -z $line || $line == "#"* ]] && continue
        read -r -a items <<<"$line"
        uri=${items[0]}
        plain_uri "$uri" || continue
        [[ $2 == 1 || $uri != file:* ]] || continue
        # No priority counts after every one a list can give: those are at
        # most nine digits here, and an entry with a longer one (which bash's
        # arithmetic would wrap around, to a negative number say) is passed
        # over as a list's error.
        priority=1000000000
        ok=1
        for item in "${items[@]:1}"; do
            key=${item%%:*}
            value=${item#*:}
            case $key in
            priority)
                if [[ $value =~ ^[0-9]+$ ]]; then
                    value=${value#"${value%%[!0]*}"}
                    if [ ${#value} -gt 9 ]; then
                        echo "install-juce: passing over $uri in the mirror list: its priority ${item#*:} is out of range" >&2
                        ok=0
                    else
                        priority=$((10#${value:-0}))
                    fi
                fi ;;
            codename) [ "$value" = trixie ] || ok=0 ;;
            suite) [ "$value" = trixie ] || [ "$value" = stable ] || ok=0 ;;
            component) [ "$value" = main ] || ok=0 ;;
            type) ok=0 ;;
            esac
        done
        if [ "$ok" -eq 1 ] && { [ -z "$best" ] || [ "$priority" -lt "$best_priority" ]; }; then
            best=$uri
            best_priority=$priority
        fi
    done <"$1"
    [ -n "$best" ] && echo "$best"
}

# read_list URI: the file a mirror+file:, mirror: or mirror+http(s): source's
# list is in (fetched with apt's own helper, through apt's proxy settings),
# decompressed as apt would by its name; on failure the reason on stdout and
# status 1.
read_list() {
    local uri=$1 list="" url name out
    case $uri in
    mirror+file:*)
        list=${uri#mirror+file:}
        [[ $list == //* ]] && list=${list#//}
        [ -r "$list" ] || { echo "its list $list cannot be read"; return 1; } ;;
    mirror://* | mirror+http://* | mirror+https://*)
        # mirror: is the older name of mirror+http:.
        url=${uri#mirror+}
        [[ $url == mirror:* ]] && url=http:${url#mirror:}
        name=${url##*/}
        list="$work/mirror-list"
        [[ $name =~ \.(gz|xz|bz2|lzma|zst|lz4)$ ]] && list+=".${BASH_REMATCH[1]}"
        rm -f "$list"
        if ! out=$(LC_ALL=C "$apt_helper" -o Acquire::Retries=0 download-file "$url" "$list" 2>&1); then
            echo "its list $url cannot be fetched: $(grep -m 1 '^E: ' <<<"$out" | sed 's/^E: //')"
            return 1
        fi ;;
    *)
        echo "apt's method ${uri%%:*}: is not one this reads"
        return 1 ;;
    esac
    if ! "$apt_helper" cat-file "$list" >"$work/mirror-list.txt" 2>/dev/null; then
        echo "its list $list cannot be read"
        return 1
    fi
    echo "$work/mirror-list.txt"
}

# The mirror the machine's apt takes Debian's main archive from, as apt
# reads its sources (both formats, and whatever APT_CONFIG names): the first
# entry for bookworm (or trixie, stable, oldstable) main, read once per
# entry. A mirror list's entry stands for the mirror the list names.
mirror=${UNINSTALLER_DEBIAN_MIRROR:-}
mirror_origin=()
if [ -n "$mirror" ]; then
    plain_uri "$mirror" ||
        fail "UNINSTALLER_DEBIAN_MIRROR is not a mirror's URI: '$mirror'" \
            "give one http://, https:// or file:/ URI without blanks, e.g. UNINSTALLER_DEBIAN_MIRROR=http://HOST/debian"
else
    eval "$(apt-config shell source_list Dir::Etc::sourcelist/f source_parts Dir::Etc::sourceparts/d)"
    sources_read="${source_list:-sources.list} and ${source_parts:-sources.list.d/}*.list, *.sources"
    notes=()
    if ! entries=$(LC_ALL=C apt-get indextargets --no-release-info --format $'$(SOURCESENTRY)\t$(REPO_URI)\t$(RELEASE)\t$(COMPONENT)' 2>&1); then
        notes+=("apt cannot read the sources: $(grep -m 1 '^E:' <<<"$entries" || echo "$entries" | head -n 1)")
        entries=""
    fi
    while IFS=$'\t' read -r entry uri release component; do
        [[ $release =~ ^(bookworm|trixie|stable|oldstable)$ && $component == main ]] || continue
        uri=${uri%/}
        if plain_uri "$uri"; then
            mirror=$uri
            mirror_origin=("the mirror is the one the machine's apt names in $entry")
            say "using the mirror the machine's apt names in $entry: $mirror"
            break
        fi
        if list=$(read_list "$uri"); then
            local_list=0
            [[ $uri == mirror+file:* ]] && local_list=1
            if found=$(pick_from_list "$list" "$local_list"); then
                mirror=$found
                mirror_origin=("the mirror is the one that $uri names first (the machine's apt source $entry)")
                say "using the mirror that $uri names first (the machine's apt source $entry): $mirror"
                break
            fi
            notes+=("$entry: $uri: its list names no mirror this can use")
        else
            notes+=("$entry: $uri: $list")
        fi
    done < <(awk '!seen[$0]++' <<<"$entries")
    if [ -z "$mirror" ]; then
        mirror=$default_mirror
        [ ${#notes[@]} -gt 0 ] || notes+=("none of them names Debian's main archive for bookworm or trixie")
        mirror_origin=("the mirror is Debian's default: the machine's apt sources name none this can read"
            "(sources read: $sources_read)" "${notes[@]}"
            "set UNINSTALLER_DEBIAN_MIRROR to the Debian mirror to use, e.g. UNINSTALLER_DEBIAN_MIRROR=http://HOST/debian")
        say "the machine's apt sources name no Debian mirror this can read; using Debian's default mirror $mirror"
        for line in "${mirror_origin[@]:1}"; do say "  $line"; done
    fi
fi

# mirror_fail MESSAGE LINE...: fail, saying too where the mirror came from.
mirror_fail() {
    fail "$@" "${mirror_origin[@]}"
}

# A private apt: only this sources list, and lists, archives and caches of
# its own, so that nothing the machine's apt knows changes, and locks of its
# own (on those lists and archives; the cache's lock above keeps a second
# setup out of them anyway). The machine's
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
)
mkdir -p "$apt_dir/etc/sources.list.d"

if [ -n "$apt_user" ]; then
    chown -R _apt:root "$apt_dir/lists" "$apt_dir/cache" "$work"
fi

# apt_failure LOG WHAT: stops with the cause of apt's failure to fetch WHAT,
# as its log shows it.
apt_failure() {
    local log=$1 what=$2 file
    tail -n 20 "$log" >&2
    if grep -qE 'GPG error|NO_PUBKEY|BADSIG|EXPKEYSIG|REVKEYSIG|is not signed|signatures were invalid' "$log"; then
        mirror_fail "the signature of trixie's index on $mirror does not verify against the keyring $keyring" \
            "the mirror may be serving altered files: use another mirror (UNINSTALLER_DEBIAN_MIRROR);" \
            "if Debian has changed its archive key, update the package debian-archive-keyring"
    fi
    if grep -qE 'Hash Sum mismatch|Size mismatch|File has unexpected size' "$log"; then
        file=$(sed -nE 's/^[EW]: Failed to fetch ([^ ]+) +(Hash Sum mismatch|Size mismatch|File has unexpected size).*/\1/p' "$log" | head -n 1)
        file=${file##*/}
        file=${file//%2b/+}
        mirror_fail "${file:-a file} on $mirror fails its checksum in trixie's signed index" \
            "the mirror may be in the middle of an update: run again later, or use another mirror (UNINSTALLER_DEBIAN_MIRROR)"
    fi
    if grep -qE 'Unable to find a source package|Can not find version' "$log"; then
        mirror_fail "trixie on $mirror has no source package juce $debian_version" \
            "the build needs exactly that version: use a mirror or an archive snapshot that has it (UNINSTALLER_DEBIAN_MIRROR)"
    fi
    if grep -qE 'does not have a Release file' "$log"; then
        mirror_fail "$mirror has no index of Debian 13 (trixie)" \
            "set UNINSTALLER_DEBIAN_MIRROR to a Debian mirror that carries trixie"
    fi
    if grep -qE 'Failed to fetch|Could not connect|Could not resolve|Temporary failure resolving|Connection timed out|Network is unreachable|No route to host' "$log"; then
        mirror_fail "cannot reach the mirror $mirror" \
            "check the network (and apt's proxy settings), or set UNINSTALLER_DEBIAN_MIRROR to a mirror that can be reached"
    fi
    mirror_fail "apt could not fetch $what from $mirror" "see apt's messages above"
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
    mirror_fail "dpkg-source cannot unpack juce $debian_version, whose files apt has verified (its messages are above)" \
        "the package on $mirror is broken, or needs a newer dpkg-source than this machine's: try another mirror (UNINSTALLER_DEBIAN_MIRROR)"
fi

found=$(dpkg-parsechangelog -l "$work/src/debian/changelog" -S Version 2>/dev/null || true)
upstream=$(sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$work/src/CMakeLists.txt" 2>/dev/null || true)
if [ "$found" != "$debian_version" ] || [ "$upstream" != "$juce_version" ]; then
    mirror_fail "the unpacked package is not JUCE $juce_version: its changelog says Debian version '$found', its CMakeLists.txt JUCE version '$upstream'" \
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

# The install is made relocatable: every path in its CMake config is made
# from the config's own place. JUCE's config computes PACKAGE_PREFIX_DIR
# from it, but Debian's patch then sets it to the absolute prefix, writes
# the module support files' paths from that prefix and CMAKE_INSTALL_LIBDIR
# (hence lib above, where JUCE installs them), and points the modules at the
# system's folder (/usr/share/juce/modules); this install keeps them in its
# own tree. So Debian's setting becomes the computation again, and each
# absolute path one from PACKAGE_PREFIX_DIR. juceaide's path is made from
# PACKAGE_PREFIX_DIR already.
config_files="$work/install/$config_dir"
config="$config_files/JUCEConfig.cmake"
[ -d "$work/install/$modules/juce_core" ] || fail "the install has no modules in $modules, and was not put in place" "the whole log is $juce_dir/build.log"
[ -f "$config" ] || fail "the install has no $config_dir/JUCEConfig.cmake, and was not put in place" "the whole log is $juce_dir/build.log"
# shellcheck disable=SC2016 # CMake's variables, written as they stand
relative_prefix='${PACKAGE_PREFIX_DIR}'
# shellcheck disable=SC2016
computed_prefix='get_filename_component(PACKAGE_PREFIX_DIR "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)'
for file in "$config_files"/*.cmake; do
    text=$(<"$file")
    text=${text//"set(PACKAGE_PREFIX_DIR \"$work/install\")"/"$computed_prefix"}
    text=${text//"/usr/share/juce/modules"/"$relative_prefix/$modules"}
    text=${text//"$work/install"/"$relative_prefix"}
    printf '%s\n' "$text" >"$file"
done
# Nothing in the install may name a place absolutely: not the work folder,
# not the system's modules, not the prefix it is about to have.
left=$(
    absolute_places "$config_files"
    grep -rnF -e "$work" -e "$prefix" "$config_files" || true
)
if [ -n "$left" ]; then
    mapfile -t left_lines <<<"$left"
    fail "could not make the install's CMake config relocatable, and nothing was put in place; these lines still name a place:" \
        "${left_lines[@]}"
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
