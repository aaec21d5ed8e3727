# CTest, when it starts: one CTest test per GoogleTest suite of a test
# program (all of the suite's tests in one process), for programs whose
# tests need no process of their own. Each test process costs a Wine
# process start, which the i386 emulation makes several times dearer; the
# tests themselves are the same. Run as a test include file with
#   PROGRAM   the test program            EMULATOR  its Wine loader
#   LIST      the file of CTest lines made here (kept while PROGRAM is older)
#   LABEL     the CTest label             TIMEOUT   seconds per suite
#   SERIAL    TRUE: its suites run alone
if(NOT EXISTS "${LIST}" OR "${PROGRAM}" IS_NEWER_THAN "${LIST}")
    execute_process(COMMAND "${EMULATOR}" "${PROGRAM}" --gtest_list_tests
        OUTPUT_VARIABLE listed RESULT_VARIABLE status TIMEOUT 300)
    set(lines "")
    if(NOT status EQUAL 0)
        # A program that cannot list its tests is one failed test, and the
        # listing is tried again at the next run (nothing is kept).
        add_test("${LABEL}.ListTests" sh -c "echo '${PROGRAM} --gtest_list_tests failed (${status})'; exit 1")
        set_tests_properties("${LABEL}.ListTests" PROPERTIES LABELS ${LABEL})
        return()
    else()
        string(REPLACE "\r" "" listed "${listed}")
        string(REPLACE "\n" ";" listed "${listed}")
        set(suites "")
        foreach(line IN LISTS listed)
            # "Suite.  # TypeParam = ..." starts a suite; its tests are indented.
            if(line MATCHES "^([^ #][^ ]*)\\.")
                set(suite "${CMAKE_MATCH_1}")
                if(NOT suite MATCHES "^DISABLED_|/DISABLED_")
                    list(APPEND suites "${suite}")
                endif()
            endif()
        endforeach()
        list(REMOVE_DUPLICATES suites)
        foreach(suite IN LISTS suites)
            string(APPEND lines "add_test([=[${suite}]=] \"${EMULATOR}\" \"${PROGRAM}\" [=[--gtest_filter=${suite}.*]=])\n"
                "set_tests_properties([=[${suite}]=] PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT} RUN_SERIAL ${SERIAL})\n")
        endforeach()
    endif()
    file(WRITE "${LIST}" "${lines}")
endif()
include("${LIST}")
