# IMAP client and the shared mail transport: codec and scripted-peer tests (unit), Dovecot tests (integration).
tolvanic_test(mail_transport_test FOLDER mailproto KIND unit
  SOURCES mail_transport_test.cpp mail_tls_context_test.cpp
  LIBS tolvanic_mailproto tolvanic_testsupport tolvanic_memorystream)
tolvanic_test(imap_codec_test FOLDER mailproto KIND unit
  SOURCES imap_parser_test.cpp imap_mailbox_name_test.cpp imap_message_test.cpp
  LIBS tolvanic_mailproto PkgConfig::GMIME)
tolvanic_test(imap_client_dovecot_test FOLDER mailproto KIND integration
  SOURCES imap_client_dovecot_test.cpp
  LIBS tolvanic_mailproto tolvanic_testsupport)
# The fault sweep reads each error's failure class as the windows do (coordinator_faces).
tolvanic_test(imap_client_transcript_test FOLDER mailproto KIND unit
  SOURCES imap_client_transcript_test.cpp
  LIBS tolvanic_mailproto tolvanic_coordinator_faces tolvanic_testsupport tolvanic_memorystream)
tolvanic_test(imap_client_messages_test FOLDER mailproto KIND integration
  SOURCES imap_client_messages_test.cpp
  LIBS tolvanic_mailproto tolvanic_testsupport)
tolvanic_test(imap_idle_test FOLDER mailproto KIND unit
  SOURCES imap_idle_test.cpp
  LIBS tolvanic_mailproto tolvanic_testsupport)
