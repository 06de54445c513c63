// The page's handle on the host, injected before any page script runs. Only pages of our own
// origin get it (the invocation key must not reach any other page).
(function () {
  'use strict'
  var KEY = __NW_KEY__
  var ORIGIN = __NW_ORIGIN__
  if (window.location.origin !== ORIGIN || window.__NOTEWARDEN_HOST__) return

  // This document's own mark, sent with every command: the host tells by it that a document
  // has ended (a new one speaks), and then lets go of what the ended one left running.
  var DOCUMENT = Array.from(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return (b < 16 ? '0' : '') + b.toString(16)
  }).join('')
  var nextId = 1
  var pending = new Map()
  var handlers = new Map() // event name -> Map(handler id -> function)
  var bridge = null // set once the channel is up; commands then leave at once
  var bridgeReady = new Promise(function (resolve) {
    function connect() {
      new QWebChannel(qt.webChannelTransport, function (channel) {
        var b = channel.objects.nw_bridge
        b.reply.connect(function (callId, ok, json, bodyToken) {
          var p = pending.get(callId)
          if (!p) return
          pending.delete(callId)
          if (bodyToken) return fetchBody(bodyToken, p)
          var value
          try { value = JSON.parse(json) } catch (e) { value = json }
          if (ok) p.resolve(value)
          else p.reject(value)
        })
        b.event.connect(function (name, payloadJson) {
          var hs = handlers.get(name)
          if (!hs || hs.size === 0) return
          var payload
          try { payload = JSON.parse(payloadJson) } catch (e) { payload = payloadJson }
          Array.from(hs.values()).forEach(function (h) {
            try { h(payload) } catch (e) { setTimeout(function () { throw e }) }
          })
        })
        resolve(b)
      })
    }
    connect()
  })
  // Registered before any command waits on the channel, so it runs before those commands
  // are sent: a command issued later can never overtake one issued earlier.
  bridgeReady.then(function (b) { bridge = b })

  // A large answer waits on the host under a token; it is read once over the asset scheme.
  function fetchBody(token, p) {
    var xhr = new XMLHttpRequest()
    xhr.open('GET', ORIGIN + '/.notewarden/reply/' + token, true)
    // The engine parses it while taking it in; a large answer is never null, so null means
    // the text was not JSON.
    xhr.responseType = 'json'
    xhr.onload = function () {
      if (xhr.status !== 200) return p.reject('the answer was lost')
      if (xhr.response === null) return p.reject('the answer was not JSON')
      p.resolve(xhr.response)
    }
    xhr.onerror = function () { p.reject('the answer was lost') }
    xhr.send()
  }

  function same(value) { return value }

  function send(b, command, argsJson) {
    return new Promise(function (resolve, reject) {
      var id = nextId++
      pending.set(id, { resolve: resolve, reject: reject })
      b.invoke(KEY, String(command), argsJson, id, DOCUMENT)
    })
  }

  function invoke(command, args) {
    var argsJson
    try { argsJson = JSON.stringify(args === undefined ? {} : args) } catch (e) { return Promise.reject(String(e)) }
    // Sent in the caller's own turn once the channel is up: waiting for a later turn would
    // hold the command behind whatever else the page does first (at start-up, a lot).
    // The caller gets a promise derived from the one the answer settles: a promise rejected
    // straight from this injected script is not reported as unhandled to the page.
    if (bridge) return send(bridge, command, argsJson).then(same)
    return bridgeReady.then(function (b) { return send(b, command, argsJson) })
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('handler must be a function')
    var id = nextId++
    // Registered before the host knows, so nothing emitted after the host's answer is missed.
    if (!handlers.has(event)) handlers.set(event, new Map())
    handlers.get(event).set(id, handler)
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' }, handler: id }).then(
      function () {
        return function unlisten() {
          var hs = handlers.get(event)
          if (!hs || !hs.delete(id)) return
          invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {})
        }
      },
      function (err) {
        handlers.get(event).delete(id)
        throw err
      },
    )
  }

  // The program has one window; a request for another would leave the page waiting on the
  // web view. Links to the outside go through the opener.
  Object.defineProperty(window, 'open', {
    value: function open() { return null },
    writable: false,
    configurable: false,
  })

  Object.defineProperty(window, '__NOTEWARDEN_HOST__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  })

  // The web view's fetch() refuses custom-scheme URLs; XMLHttpRequest does not. Same-origin
  // requests go over XMLHttpRequest so that libraries fetching assets work unchanged.
  var nativeFetch = window.fetch.bind(window)
  function parseHeaders(text) {
    var h = new Headers()
    text.trim().split(/[\r\n]+/).forEach(function (line) {
      var i = line.indexOf(':')
      if (i > 0) {
        try { h.append(line.slice(0, i).trim(), line.slice(i + 1).trim()) } catch (e) {}
      }
    })
    return h
  }
  window.fetch = function (input, init) {
    var request
    try { request = new Request(input, init) } catch (e) { return nativeFetch(input, init) }
    var url
    try { url = new URL(request.url) } catch (e) { return nativeFetch(input, init) }
    if (url.origin !== ORIGIN) return nativeFetch(input, init)
    return new Promise(function (resolve, reject) {
      var signal = request.signal
      if (signal && signal.aborted) return reject(new DOMException('The user aborted a request.', 'AbortError'))
      var xhr = new XMLHttpRequest()
      xhr.open(request.method, request.url, true)
      xhr.responseType = 'arraybuffer'
      request.headers.forEach(function (value, name) { xhr.setRequestHeader(name, value) })
      xhr.onload = function () {
        var status = xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200
        var nullBody = status === 204 || status === 205 || status === 304 || request.method === 'HEAD'
        resolve(new Response(nullBody ? null : xhr.response, {
          status: status,
          statusText: xhr.statusText,
          headers: parseHeaders(xhr.getAllResponseHeaders()),
        }))
      }
      xhr.onerror = function () { reject(new TypeError('Failed to fetch')) }
      xhr.onabort = function () { reject(new DOMException('The user aborted a request.', 'AbortError')) }
      if (signal) signal.addEventListener('abort', function () { xhr.abort() })
      if (request.method === 'GET' || request.method === 'HEAD') xhr.send()
      else request.arrayBuffer().then(function (body) { xhr.send(body) }, reject)
    })
  }
})()
