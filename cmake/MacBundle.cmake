# The application and, on macOS, its bundle.
#
# uninstaller_add_app(TARGET) makes the GUI app with the bundle's settings:
# its identifier (UNINSTALLER_BUNDLE_ID), project()'s version (also in
# Info.plist and, through JUCE_APPLICATION_VERSION_STRING, in the program),
# the icon, the Info.plist keys, and the hardened runtime with its
# entitlements. On macOS the command-line tool ships inside the bundle as
# Contents/Helpers/narvo-uninstall, and the target TARGETSigned builds the
# bundle and signs it (cmake/Signing.cmake).

include("${CMAKE_CURRENT_LIST_DIR}/Signing.cmake")

set(UNINSTALLER_BUNDLE_ID "com.draskell.narvo.uninstaller" CACHE STRING "The macOS bundle identifier")

function(uninstaller_add_app target)
    juce_add_gui_app(${target}
        PRODUCT_NAME "Uninstaller"
        VERSION "${PROJECT_VERSION}"
        BUNDLE_ID "${UNINSTALLER_BUNDLE_ID}"
        COMPANY_NAME "draskell"
        COMPANY_COPYRIGHT "Copyright © 2026 draskell"
        # Rendered from app/icon/Uninstaller.svg by scripts/render-icon.sh; on
        # macOS juceaide makes the bundle's Icon.icns from it when configuring.
        ICON_BIG "${PROJECT_SOURCE_DIR}/app/icon/Uninstaller.png"
        # JUCE's Info.plist names no minimum system; Xcode would add one, the
        # other generators do not. Since macOS 10.15 the Documents folder, where
        # the presets are, is opened to the app only once the user agrees, and
        # the system's question shows the usage text.
        PLIST_TO_MERGE "<plist><dict>
            <key>LSMinimumSystemVersion</key><string>${CMAKE_OSX_DEPLOYMENT_TARGET}</string>
            <key>NSDocumentsFolderUsageDescription</key><string>Uninstaller looks for narvo's presets in your Documents folder, and removes them if you ask it to.</string>
            </dict></plist>"
        # Notarisation requires the hardened runtime. osascript runs as the app's
        # child, and macOS may hold the app responsible for the Apple events it
        # sends: under the hardened runtime that takes the entitlement as well as
        # the usage text.
        HARDENED_RUNTIME_ENABLED TRUE
        HARDENED_RUNTIME_OPTIONS com.apple.security.automation.apple-events
        SEND_APPLE_EVENTS_PERMISSION_ENABLED TRUE
        SEND_APPLE_EVENTS_PERMISSION_TEXT "Uninstaller asks the system to run the removal with administrator privileges.")

    # The icon is read when configuring; an edited one has to reconfigure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/app/icon/Uninstaller.png")

    if(APPLE)
        # The command-line tool, as a helper that the bundle's signature
        # covers (the signing step signs it first).
        add_dependencies(${target} narvo-uninstall)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_BUNDLE_CONTENT_DIR:${target}>/Helpers"
            COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:narvo-uninstall>" "$<TARGET_BUNDLE_CONTENT_DIR:${target}>/Helpers/narvo-uninstall"
            VERBATIM)
    endif()

    uninstaller_sign_bundle(${target})
endfunction()
