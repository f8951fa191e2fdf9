# The Windows build (MinGW-w64, see scripts/windows): every program one self-contained file, the static
# libraries' own dependencies named, and what the utility carries in its resources.

# The C and C++ runtimes and winpthreads linked in: no DLL beside the programs. Release programs are stripped
# (the utility from 38 to 21 MB).
add_link_options(-static $<$<CONFIG:Release>:-s>)

# libarchive is linked statically, with its libcrypto and zlib.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
# The static libcrypto calls the system's sockets and crypto wherever it stands on a link line.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt user32 advapi32)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES
    OpenSSL::Crypto ZLIB::ZLIB bcrypt crypt32 ws2_32 user32 advapi32)

# Called once the programs exist.
function(ma_windows_programs)
    set_target_properties(medikant-arhiv PROPERTIES OUTPUT_NAME MedikantArhiv WIN32_EXECUTABLE ON)
    set(w ${CMAKE_SOURCE_DIR}/packaging/windows)
    target_sources(medikant-arhiv PRIVATE ${w}/MedikantArhiv.rc)
    set_property(SOURCE ${w}/MedikantArhiv.rc APPEND PROPERTY OBJECT_DEPENDS
        ${w}/MedikantArhiv.manifest ${w}/MedikantArhiv.ico)
    ma_windows_resources(medikant-arhiv)
    # The messages of the event log entries: the installer names the program as its source's message file.
    find_program(MA_WINDMC NAMES x86_64-w64-mingw32-windmc REQUIRED)
    set(mc ${CMAKE_BINARY_DIR}/eventlog)
    add_custom_command(OUTPUT ${mc}/EventMessages.rc ${mc}/MSG00409.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${mc}
        COMMAND ${MA_WINDMC} -r ${mc} -h ${mc} ${w}/EventMessages.mc
        DEPENDS ${w}/EventMessages.mc)
    target_sources(medikant-arhiv PRIVATE ${mc}/EventMessages.rc)
    set_source_files_properties(${mc}/EventMessages.rc PROPERTIES INCLUDE_DIRECTORIES ${mc}
        OBJECT_DEPENDS ${mc}/MSG00409.bin)
endfunction()

# Qt's Slovene catalogue, and a sans-serif face for a system that has none of the design's (Wine has none), in
# a program's resources.
function(ma_windows_resources target)
    set(translations /usr/share/qt6/translations)
    set(fonts /usr/share/fonts/truetype/liberation)
    qt_add_resources(${target} ${target}_translations
        PREFIX /i18n BASE ${translations} FILES ${translations}/qt_sl.qm)
    qt_add_resources(${target} ${target}_fonts
        PREFIX /fonts BASE ${fonts} FILES ${fonts}/LiberationSans-Regular.ttf ${fonts}/LiberationSans-Bold.ttf)
endfunction()
