# Authenticode signing of the programs with osslsigncode.
#
# The programs run or install downloaded program files only when those carry
# a signature they accept (core/Authenticode.h: the running program's own
# certificate, or a renewed certificate of the same publisher from a root
# the system trusts), so a build that is to update itself must be signed. A
# release build names its certificate (with the CA's intermediate
# certificates after it), its key (PEM) and an RFC 3161 timestamp server
# with TESSALY_SIGN_CERT, TESSALY_SIGN_KEY and TESSALY_SIGN_TIMESTAMP: the
# timestamp keeps the signatures good after the certificate expires. A test
# build without them makes throwaway test certificates in its build folder,
# under a test root that only the tests trust. A build that is neither stays
# unsigned and never runs or installs downloaded code.
set(TESSALY_SIGN_CERT "" CACHE FILEPATH "PEM certificate (and intermediates) that signs the programs")
set(TESSALY_SIGN_KEY "" CACHE FILEPATH "PEM private key of that certificate")
set(TESSALY_SIGN_TIMESTAMP "" CACHE STRING "URL of the RFC 3161 timestamp server of release signing")

# Two test builds (32 and 64 bits) may share one set of test certificates.
set(TESSALY_TEST_CERTIFICATES ${CMAKE_BINARY_DIR}/test-certificates CACHE PATH
    "Folder of the test certificates of a test build, made when missing")

set(TESSALY_SIGNING OFF)
set(TESSALY_SIGNING_DIR ${TESSALY_TEST_CERTIFICATES})

# One test certificate and its key, made once per build folder with openssl
# ca (which alone sets dates in the past). ISSUER is another test
# certificate, or NAME itself for a root; START and END are YYYYMMDDHHMMSSZ;
# KIND is a section of cmake/test-ca.cnf. NAME.chain.pem holds the
# certificate and its issuer, as signatures carry them.
function(tessaly_test_certificate name issuer subject start end kind)
    set(dir ${TESSALY_SIGNING_DIR})
    if(EXISTS ${dir}/${name}.pem AND EXISTS ${dir}/${name}.key AND EXISTS ${dir}/${name}.chain.pem)
        return()
    endif()
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${dir}/serial)
        file(WRITE ${dir}/index.txt "")
        file(WRITE ${dir}/serial "1000\n")
    endif()
    if(issuer STREQUAL name)
        set(by -selfsign -keyfile ${name}.key)
    else()
        set(by -cert ${issuer}.pem -keyfile ${issuer}.key)
    endif()
    execute_process(
        COMMAND ${OPENSSL} req -new -newkey rsa:2048 -nodes -subj ${subject} -keyout ${name}.key -out ${name}.csr
        COMMAND_ERROR_IS_FATAL ANY WORKING_DIRECTORY ${dir} OUTPUT_QUIET ERROR_QUIET)
    execute_process(
        COMMAND ${OPENSSL} ca -batch -notext -config ${CMAKE_SOURCE_DIR}/cmake/test-ca.cnf ${by}
            -startdate ${start} -enddate ${end} -extensions ${kind} -in ${name}.csr -out ${name}.pem
        WORKING_DIRECTORY ${dir} RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
    if(failed)
        message(FATAL_ERROR "openssl could not make the test certificate ${name}: ${why}")
    endif()
    file(READ ${dir}/${name}.pem chain)
    if(NOT issuer STREQUAL name)
        file(READ ${dir}/${issuer}.pem issuing)
        string(APPEND chain "${issuing}")
    endif()
    file(WRITE ${dir}/${name}.chain.pem "${chain}")
endfunction()

if(TESSALY_SIGN_CERT OR TESSALY_SIGN_KEY OR TESSALY_SIGN_TIMESTAMP OR TESSALY_TESTS)
    find_program(OSSLSIGNCODE osslsigncode REQUIRED)
    find_program(OPENSSL openssl REQUIRED)
    find_package(Python3 COMPONENTS Interpreter REQUIRED)
    if(TESSALY_SIGN_CERT AND TESSALY_SIGN_KEY AND TESSALY_SIGN_TIMESTAMP)
        set(TESSALY_PUBLISHER_CERT ${TESSALY_SIGN_CERT})
        set(TESSALY_PUBLISHER_KEY ${TESSALY_SIGN_KEY})
    elseif(TESSALY_SIGN_CERT OR TESSALY_SIGN_KEY OR TESSALY_SIGN_TIMESTAMP)
        message(FATAL_ERROR "TESSALY_SIGN_CERT, TESSALY_SIGN_KEY and TESSALY_SIGN_TIMESTAMP go together: "
            "a release signature without a timestamp stops counting when its certificate expires")
    else()
        # The roots, the publisher and the timestamp authority live long; the
        # publisher's renewed certificate and the others are the tests'.
        set(publisher "/O=Tessaly Test/CN=Tessaly Test Publisher")
        tessaly_test_certificate(root root "/O=Tessaly Test/CN=Tessaly Test Root"
            20190101000000Z 20451231000000Z root)
        tessaly_test_certificate(untrusted-root untrusted-root "/O=Tessaly Test/CN=Tessaly Untrusted Root"
            20190101000000Z 20451231000000Z root)
        tessaly_test_certificate(publisher root ${publisher} 20240101000000Z 20441231000000Z code)
        tessaly_test_certificate(timestamps root "/O=Tessaly Test/CN=Tessaly Test Timestamps"
            20190101000000Z 20451231000000Z timestamps)
        tessaly_test_certificate(untrusted-timestamps untrusted-root "/O=Tessaly Test/CN=Tessaly Untrusted Timestamps"
            20190101000000Z 20451231000000Z timestamps)
        tessaly_test_certificate(renewed root ${publisher} 20250101000000Z 20451231000000Z code)
        tessaly_test_certificate(impostor untrusted-root ${publisher} 20250101000000Z 20451231000000Z code)
        tessaly_test_certificate(server root ${publisher} 20250101000000Z 20451231000000Z server)
        tessaly_test_certificate(expired root ${publisher} 20200101000000Z 20210101000000Z code)
        tessaly_test_certificate(other root "/O=Someone Else/CN=Someone Else" 20240101000000Z 20441231000000Z code)
        set(TESSALY_PUBLISHER_CERT ${TESSALY_SIGNING_DIR}/publisher.chain.pem)
        set(TESSALY_PUBLISHER_KEY ${TESSALY_SIGNING_DIR}/publisher.key)
        # The tests add this root to the trusted roots of their Wine prefix.
        file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin/signing)
        execute_process(COMMAND ${OPENSSL} x509 -in ${TESSALY_SIGNING_DIR}/root.pem -outform DER
            -out ${CMAKE_BINARY_DIR}/bin/signing/root.cer COMMAND_ERROR_IS_FATAL ANY)
    endif()
    set(TESSALY_SIGNING ON)
endif()

# Signs the target's file in place after each link.
function(tessaly_sign target)
    if(NOT TESSALY_SIGNING)
        return()
    endif()
    set(stamp)
    if(TESSALY_SIGN_TIMESTAMP)
        set(stamp -ts ${TESSALY_SIGN_TIMESTAMP})
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rename $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.unsigned
        COMMAND ${OSSLSIGNCODE} sign -certs ${TESSALY_PUBLISHER_CERT} -key ${TESSALY_PUBLISHER_KEY}
            -h sha256 -n Tessaly ${stamp} -in $<TARGET_FILE:${target}>.unsigned -out $<TARGET_FILE:${target}>
        COMMAND ${CMAKE_COMMAND} -E remove $<TARGET_FILE:${target}>.unsigned
        # osslsigncode writes a new file without the execute bit; scripts
        # that look for runnable programs need it back.
        COMMAND chmod a+x $<TARGET_FILE:${target}>
        VERBATIM)
endfunction()

# Test builds: beside the signed program, the variants the tests of the
# signature checks need, in bin/signing/<variant>/<file>:
#   next             the same certificate, another signature (the file
#                    differs), timestamped now by tools/timestamp_server.py
#   other            another publisher under the test root
#   tampered         "next" with one byte of its code changed after signing
#   unsigned         no signature at all
#   renewed          the publisher's renewed certificate (new key, same name)
#   impostor         the publisher's name under a root nobody trusts
#   server           the publisher's name on a certificate for web servers
#   expired          the publisher's name on a certificate that expired in 2020,
#                    no timestamp
#   expired-stamped  the same, timestamped while it was valid
#   late-stamped     the same, timestamped after it expired
#   forged-stamp     the same, timestamped in its valid time by a timestamp
#                    authority under a root nobody trusts
function(tessaly_sign_with_variants target)
    tessaly_sign(${target})
    if(NOT TESSALY_SIGNING OR NOT TESSALY_TESTS OR TESSALY_SIGN_CERT)
        return()
    endif()
    set(out ${CMAKE_BINARY_DIR}/bin/signing)
    set(certs ${TESSALY_SIGNING_DIR})
    set(name $<TARGET_FILE_NAME:${target}>)
    set(variants next other tampered unsigned renewed impostor server expired expired-stamped late-stamped
        forged-stamp)
    list(TRANSFORM variants PREPEND ${out}/ OUTPUT_VARIABLE folders)
    list(TRANSFORM folders APPEND /${name} OUTPUT_VARIABLE files)
    set(in -in ${out}/unsigned/${name})
    set(sign ${OSSLSIGNCODE} sign -h sha256)
    set(stamped ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/sign_stamped.py
        ${CMAKE_SOURCE_DIR}/tools/timestamp_server.py ${certs}/timestamps.pem ${certs}/timestamps.key
        ${certs}/root.pem)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folders}
        # osslsigncode writes new files only.
        COMMAND ${CMAKE_COMMAND} -E remove -f ${files} ${out}/unsigned/${name}.new
        COMMAND ${OSSLSIGNCODE} remove-signature -in $<TARGET_FILE:${target}> -out ${out}/unsigned/${name}.new
        COMMAND ${CMAKE_COMMAND} -E rename ${out}/unsigned/${name}.new ${out}/unsigned/${name}
        COMMAND ${stamped} now -- ${sign} -certs ${TESSALY_PUBLISHER_CERT} -key ${TESSALY_PUBLISHER_KEY}
            -n "Tessaly next" ${in} -out ${out}/next/${name}
        COMMAND ${sign} -certs ${certs}/other.chain.pem -key ${certs}/other.key -n Tessaly ${in} -out ${out}/other/${name}
        COMMAND ${sign} -certs ${certs}/renewed.chain.pem -key ${certs}/renewed.key -n Tessaly ${in}
            -out ${out}/renewed/${name}
        COMMAND ${sign} -certs ${certs}/impostor.chain.pem -key ${certs}/impostor.key -n Tessaly ${in}
            -out ${out}/impostor/${name}
        COMMAND ${sign} -certs ${certs}/server.chain.pem -key ${certs}/server.key -n Tessaly ${in}
            -out ${out}/server/${name}
        COMMAND ${sign} -certs ${certs}/expired.chain.pem -key ${certs}/expired.key -n Tessaly ${in}
            -out ${out}/expired/${name}
        COMMAND ${stamped} 20200601000000Z -- ${sign} -certs ${certs}/expired.chain.pem -key ${certs}/expired.key
            -n Tessaly ${in} -out ${out}/expired-stamped/${name}
        COMMAND ${stamped} 20220601000000Z -- ${sign} -certs ${certs}/expired.chain.pem -key ${certs}/expired.key
            -n Tessaly ${in} -out ${out}/late-stamped/${name}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/sign_stamped.py
            ${CMAKE_SOURCE_DIR}/tools/timestamp_server.py ${certs}/untrusted-timestamps.pem
            ${certs}/untrusted-timestamps.key ${certs}/untrusted-root.pem 20200601000000Z
            -- ${sign} -certs ${certs}/expired.chain.pem -key ${certs}/expired.key -n Tessaly ${in}
            -out ${out}/forged-stamp/${name}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/tamper.py ${out}/next/${name} ${out}/tampered/${name}
        COMMAND chmod a+x ${out}/unsigned/${name} ${out}/next/${name} ${out}/other/${name} ${out}/tampered/${name}
        VERBATIM)
endfunction()
