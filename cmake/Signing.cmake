# Authenticode signing of the programs with osslsigncode.
#
# The programs run or install downloaded program files only when those carry
# the signature of the certificate that signed the running program, so a
# build that is to update itself must be signed. A release build names its
# certificate and key (PEM) with TESSALY_SIGN_CERT and TESSALY_SIGN_KEY. A
# test build without them makes a throwaway test certificate in its build
# folder; nothing outside the build trusts it. A build that is neither stays
# unsigned and never runs or installs downloaded code.
set(TESSALY_SIGN_CERT "" CACHE FILEPATH "PEM certificate that signs the programs")
set(TESSALY_SIGN_KEY "" CACHE FILEPATH "PEM private key of that certificate")

set(TESSALY_SIGNING OFF)
set(TESSALY_SIGNING_DIR ${CMAKE_BINARY_DIR}/signing)

# A self-signed code-signing certificate and its key, made once per build folder.
function(tessaly_make_test_certificate name subject)
    set(key ${TESSALY_SIGNING_DIR}/${name}.key)
    set(cert ${TESSALY_SIGNING_DIR}/${name}.pem)
    if(EXISTS ${cert} AND EXISTS ${key})
        return()
    endif()
    file(MAKE_DIRECTORY ${TESSALY_SIGNING_DIR})
    execute_process(
        COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650
            -subj "/CN=${subject}" -addext "extendedKeyUsage=codeSigning"
            -keyout ${key} -out ${cert}
        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
        message(FATAL_ERROR "openssl could not make the test certificate ${name}")
    endif()
endfunction()

if(TESSALY_SIGN_CERT OR TESSALY_SIGN_KEY OR TESSALY_TESTS)
    find_program(OSSLSIGNCODE osslsigncode REQUIRED)
    find_program(OPENSSL openssl REQUIRED)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    if(TESSALY_SIGN_CERT AND TESSALY_SIGN_KEY)
        set(TESSALY_PUBLISHER_CERT ${TESSALY_SIGN_CERT})
        set(TESSALY_PUBLISHER_KEY ${TESSALY_SIGN_KEY})
    elseif(TESSALY_SIGN_CERT OR TESSALY_SIGN_KEY)
        message(FATAL_ERROR "TESSALY_SIGN_CERT and TESSALY_SIGN_KEY go together")
    else()
        tessaly_make_test_certificate(publisher "Tessaly Test Publisher")
        set(TESSALY_PUBLISHER_CERT ${TESSALY_SIGNING_DIR}/publisher.pem)
        set(TESSALY_PUBLISHER_KEY ${TESSALY_SIGNING_DIR}/publisher.key)
    endif()
    set(TESSALY_SIGNING ON)
endif()

# Signs the target's file in place after each link.
function(tessaly_sign target)
    if(NOT TESSALY_SIGNING)
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.unsigned
        COMMAND ${OSSLSIGNCODE} sign -certs ${TESSALY_PUBLISHER_CERT} -key ${TESSALY_PUBLISHER_KEY}
            -h sha256 -n Tessaly -in $<TARGET_FILE:${target}>.unsigned -out $<TARGET_FILE:${target}>
        COMMAND ${CMAKE_COMMAND} -E remove $<TARGET_FILE:${target}>.unsigned
        # osslsigncode writes a new file without the execute bit; scripts
        # that look for runnable programs need it back.
        COMMAND chmod a+x $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

# Test builds: beside the signed program, the variants the tests of the
# signature checks need, in bin/signing/<variant>/<file>:
#   next      the same publisher, another signature (the file differs)
#   other     signed by another certificate
#   tampered  "next" with one byte of its code changed after signing
#   unsigned  no signature at all
function(tessaly_sign_with_variants target)
    tessaly_sign(${target})
    if(NOT TESSALY_SIGNING OR NOT TESSALY_TESTS)
        return()
    endif()
    tessaly_make_test_certificate(other "Someone Else")
    set(out ${CMAKE_BINARY_DIR}/bin/signing)
    set(name $<TARGET_FILE_NAME:${target}>)
    set(sign ${OSSLSIGNCODE} sign -h sha256)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/next ${out}/other ${out}/tampered ${out}/unsigned
        COMMAND ${OSSLSIGNCODE} remove-signature -in $<TARGET_FILE:${target}> -out ${out}/unsigned/${name}.new
        COMMAND ${CMAKE_COMMAND} -E rename ${out}/unsigned/${name}.new ${out}/unsigned/${name}
        COMMAND ${CMAKE_COMMAND} -E remove -f ${out}/next/${name} ${out}/other/${name}
        COMMAND ${sign} -certs ${TESSALY_PUBLISHER_CERT} -key ${TESSALY_PUBLISHER_KEY} -n "Tessaly next"
            -in ${out}/unsigned/${name} -out ${out}/next/${name}
        COMMAND ${sign} -certs ${TESSALY_SIGNING_DIR}/other.pem -key ${TESSALY_SIGNING_DIR}/other.key -n Tessaly
            -in ${out}/unsigned/${name} -out ${out}/other/${name}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/tamper.py ${out}/next/${name} ${out}/tampered/${name}
        COMMAND chmod a+x ${out}/unsigned/${name} ${out}/next/${name} ${out}/other/${name} ${out}/tampered/${name}
        VERBATIM)
endfunction()
