# The key material that is built into the viewer. Including this file sets caCertificate and viewerKey (paths) and
# scramblingKey (16 hexadecimal digits), from the settings below or else from a development set in <build>/keys.
set(NQ_CA_CERTIFICATE "" CACHE FILEPATH "The CA certificate (PEM or DER) that package certificates must chain to")
set(NQ_VIEWER_KEY "" CACHE FILEPATH "The viewer's RSA private key (PKCS#8, not enciphered) that opens containers")
set(NQ_SCRAMBLING_KEY "" CACHE STRING "The 64-bit key (hexadecimal) that scrambles the other two in the program")

set(keysDir ${PROJECT_BINARY_DIR}/keys)

# Sets <variable> to the file <name> of the development set, which openssl writes with the further arguments unless
# it is there already.
function(nq_development_key variable name command)
    if(NOT EXISTS ${keysDir}/${name})
        find_program(OPENSSL openssl REQUIRED)
        file(MAKE_DIRECTORY ${keysDir})
        file(CHMOD ${keysDir} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
        execute_process(COMMAND ${OPENSSL} ${command} -out ${name}.new ${ARGN}
                        WORKING_DIRECTORY ${keysDir} ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
        file(RENAME ${keysDir}/${name}.new ${keysDir}/${name})
        message(STATUS "Made ${keysDir}/${name}: development key material, not for a release")
    endif()
    set(${variable} ${keysDir}/${name} PARENT_SCOPE)
endfunction()

if(NQ_CA_CERTIFICATE)
    set(caCertificate ${NQ_CA_CERTIFICATE})
else()
    nq_development_key(caCertificate ca.pem
        req -x509 -newkey rsa:2048 -noenc -keyout ca.key -days 7300 -subj "/CN=Development CA"
        -addext keyUsage=critical,keyCertSign)
endif()

if(NQ_VIEWER_KEY)
    set(viewerKey ${NQ_VIEWER_KEY})
else()
    nq_development_key(viewerKey viewer.key genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048)
endif()

if(NQ_SCRAMBLING_KEY STREQUAL "")
    nq_development_key(scramblingKeyFile scrambling.key rand -hex 8)
    file(STRINGS ${scramblingKeyFile} scramblingKey)
else()
    string(REGEX REPLACE "^0[xX]" "" scramblingKey "${NQ_SCRAMBLING_KEY}")
endif()
string(LENGTH "${scramblingKey}" digits)
if(NOT scramblingKey MATCHES "^[0-9a-fA-F]+$" OR digits GREATER 16)
    message(FATAL_ERROR "NQ_SCRAMBLING_KEY must be a hexadecimal number of at most 16 digits")
endif()
string(REPEAT 0 16 zeros)
string(SUBSTRING ${zeros}${scramblingKey} ${digits} 16 scramblingKey)

# Sets <variable> to the bytes of <file>, scrambled as nqi::SecureData expects, as a list of C++ numbers.
function(nq_scramble variable file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} hex HEX)
    string(REGEX MATCHALL ".." bytes "${hex}")
    string(REGEX MATCHALL ".." keyBytes ${scramblingKey})
    set(numbers "")
    foreach(byte IN LISTS bytes)
        list(POP_BACK keyBytes keyByte)
        list(PREPEND keyBytes ${keyByte})
        math(EXPR number "0x${byte} ^ 0x${keyByte}")
        string(APPEND numbers "${number},")
    endforeach()
    set(${variable} ${numbers} PARENT_SCOPE)
endfunction()
